#pragma once

#include "storage/paths/AppPaths.hpp"

#include <filesystem>
#include <string>

namespace corvane {

// Takes the retired Codex "PermissionRequest" hook entry, which started the hook tool in its
// Codex mode, out of the Codex home's "hooks.json", leaving everything else in the file as it
// was, after keeping a backup of the file as found. Only an entry whose command is exactly ours
// is removed.
class RetiredCodexHook {
public:
    RetiredCodexHook(std::filesystem::path home, std::filesystem::path helper, std::filesystem::path backup);

    // For a Codex home, with the installed hook tool and the backup of the support folder.
    static RetiredCodexHook standard(const AppPaths& paths, std::filesystem::path home);

    // The retired command: the helper's quoted path and the Codex mode's arguments.
    std::string command() const;

    // Removes the retired entry when it is present and does nothing otherwise. Throws
    // Refusal (invalid) for a link, a foreign item or a file of unknown form, and
    // passes on the file and JSON errors.
    void removeIfInstalled() const;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& helper() const { return helper_; }
    const std::filesystem::path& backup() const { return backup_; }

private:
    std::filesystem::path home_;
    std::filesystem::path helper_;
    std::filesystem::path backup_;
};

} // namespace corvane
