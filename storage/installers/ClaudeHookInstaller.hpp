#pragma once

#include "domain/core/Error.hpp"
#include "storage/installers/AgentFile.hpp"
#include "storage/paths/AppPaths.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What installing the Claude Code hook would change, shown before it is done.
struct HookInstallPlan {
    // Event name → number of our own hook commands installing removes from it (only events with
    // at least one).
    std::map<std::string, int> removed;
    // The command line installing adds.
    std::string added;
    std::filesystem::path settingsURL;
    // Whether Claude Code's settings file exists: without one, installing creates it.
    bool settingsExist = false;
    // Whether the copy of the settings from before their first change is kept already: then the
    // file is not copied again.
    bool backupKept = false;

    friend bool operator==(const HookInstallPlan&, const HookInstallPlan&) = default;
};

// Why the Claude Code settings were left alone. what() is the sentence the user is shown.
class HookInstallError : public Error {
public:
    enum class Kind { invalidSettings, symlink, changed };

    explicit HookInstallError(Kind kind);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Puts into Claude Code's user settings the one hook entry through which Claude Code hands its
// permission requests to the hook tool, tells in which state that installation is, previews an
// installation and takes the entry out again.
//
// The file belongs to Claude Code and the user, so only the hook lists of legacyEvents are
// touched, a file that is not understood is refused, a path through a symbolic link is refused,
// a change made by someone else between our read and our write stops the write, the file as it
// was before our first change is kept once in the support folder, and the commands we wrote are
// recorded (the receipt) so that exactly those can be removed later.
class ClaudeHookInstaller {
public:
    enum class State {
        installed,      // the current command is under "PermissionRequest", no first-release entry left
        notInstalled,   // nothing we recognise, or the settings cannot be read as a settings object
        needsMigration, // an entry of the first release ("--corvane-hook-v1") is present
        outdated,       // an entry of this release is present, but not the exact current command
    };

    static constexpr std::string_view event = "PermissionRequest";
    static constexpr int timeout = 120;
    // The events searched for our entries and cleaned of them. Entries are only added to event.
    static constexpr std::array<std::string_view, 8> legacyEvents{
        "PermissionRequest", "SessionStart", "SessionEnd",        "UserPromptSubmit", "Stop",
        "StopFailure",       "PostToolUse",  "PostToolUseFailure"};
    // Larger settings files are refused.
    static constexpr std::size_t maximumSettingsSize = 4 * 1024 * 1024;

    ClaudeHookInstaller(std::filesystem::path settingsURL, AppPaths paths,
                        AgentFileRead read = ownedAgentFileRead());

    // "settings.json" in Claude Code's configuration folder.
    static std::filesystem::path standardSettingsURL();

    // The hook command line for a helper: its quoted path, then the arguments that make the hook
    // tool Claude Code's permission hook.
    static std::string command(const std::filesystem::path& helper);

    // The new settings bytes from the current ones (none when there is no file): every hook
    // command of legacyEvents that is in `removing` or is recognisably ours goes, and `adding`,
    // when given, is appended to "PermissionRequest" in a group of its own. Written pretty
    // printed with sorted keys. Throws HookInstallError (invalidSettings) for a file it does not
    // understand and json::DecodingError for one that is not JSON.
    static std::string merge(const std::optional<std::string>& settings,
                             const std::optional<std::string>& adding, const std::set<std::string>& removing);

    // Never throws: whatever cannot be read counts as not installed.
    State state(const std::filesystem::path& helper) const;
    // Changes nothing.
    HookInstallPlan plan(const std::filesystem::path& helper) const;
    void install(const std::filesystem::path& helper) const;
    // Removes every entry of ours.
    void uninstall() const;

    const std::filesystem::path& settingsURL() const { return settingsURL_; }
    const AppPaths& paths() const { return paths_; }

private:
    std::vector<std::string> receiptCommands() const;
    void writeReceipt(const std::set<std::string>& commands) const;
    std::optional<std::string> readSettingsForWriting() const;
    void writeSettings(const std::optional<std::string>& adding, const std::set<std::string>& removing) const;

    std::filesystem::path settingsURL_;
    AppPaths paths_;
    AgentFileRead read_;
};

} // namespace corvane
