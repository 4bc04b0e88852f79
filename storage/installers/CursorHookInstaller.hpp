#pragma once

#include "storage/installers/AgentFile.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Puts the hook tool, in its Cursor mode, into Cursor's user-level "hooks.json" for every hook
// event the system listens to, takes those entries out again and tells whether they are there.
// Every change is previewed first and applied only while the file would still turn out exactly
// as previewed; the user's own file as it was before our first change is kept as a backup.
// Our entries are recognised only by their exact command text.
class CursorHookInstaller {
public:
    // The events whose entries make the hooks installed.
    static constexpr std::array<std::string_view, 9> required{"sessionStart",
                                                              "sessionEnd",
                                                              "beforeSubmitPrompt",
                                                              "afterShellExecution",
                                                              "afterMCPExecution",
                                                              "afterAgentResponse",
                                                              "stop",
                                                              "beforeShellExecution",
                                                              "beforeMCPExecution"};
    static constexpr std::string_view editEvent = "preToolUse";
    static constexpr std::string_view editMatcher = "^Write$";
    // required, then editEvent.
    static constexpr std::array<std::string_view, required.size() + 1> events = [] {
        std::array<std::string_view, required.size() + 1> all{};
        std::ranges::copy(required, all.begin());
        all.back() = editEvent;
        return all;
    }();
    static constexpr int timeout = 120;
    // Larger hook files are refused.
    static constexpr std::size_t maximumFileSize = 4 * 1024 * 1024;

    CursorHookInstaller(std::filesystem::path root, std::filesystem::path backup,
                        AgentFileRead read = ownedAgentFileRead());

    // Over Cursor's configuration folder, with the backup in the support folder's "cursor" folder.
    static CursorHookInstaller standard(const AppPaths& paths);

    // The hook command for a helper: its quoted path and the Cursor mode's argument.
    static std::string command(const std::filesystem::path& helper);

    // The new file from the current one (none when there is no file): with every event's own
    // entry appended when installing, without any own entry when removing. Throws
    // DataFault (invalid) for a file it does not understand and json::DecodingError for one
    // that is not JSON.
    static std::string merge(const std::optional<std::string>& current, const std::filesystem::path& helper,
                             bool installing);

    // The text install() or uninstall() would write now.
    std::string preview(const std::filesystem::path& helper, bool installing) const;
    // Apply the change, provided the result still equals the previewed text.
    void install(const std::filesystem::path& helper, std::string_view expectedPreview) const;
    void uninstall(const std::filesystem::path& helper, std::string_view expectedPreview) const;

    // Never throw: every problem reads as false.
    bool installed(const std::filesystem::path& helper) const;
    bool editHookInstalled(const std::filesystem::path& helper) const;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& backup() const { return backup_; }
    std::filesystem::path settingsURL() const { return root_ / "hooks.json"; }

private:
    std::optional<std::string> readCurrent() const;
    void apply(const std::filesystem::path& helper, bool installing, std::string_view expectedPreview) const;
    bool carriesOwnCommand(const std::filesystem::path& helper,
                           std::span<const std::string_view> eventNames) const;

    std::filesystem::path root_;
    std::filesystem::path backup_;
    AgentFileRead read_;
};

} // namespace corvane
