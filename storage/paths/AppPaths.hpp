#pragma once

#include "platform/HomeDirectory.hpp"

#include <array>
#include <filesystem>

namespace corvane {

// The per-user support folder and every file and folder in it that the application and the
// hook tool share. Pure path composition; only ensureDirectories() touches the file system.
class AppPaths {
public:
    explicit AppPaths(std::filesystem::path root)
        : root_(std::move(root)) {}

    // The current user's support folder: $XDG_DATA_HOME/Corvane, or ~/.local/share/Corvane
    // when XDG_DATA_HOME is unset or not absolute (the home folder found with `lookup`).
    static AppPaths standard(platform::PasswordLookup lookup = platform::PasswordLookup::system);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path run() const { return root_ / "run"; }
    std::filesystem::path bin() const { return root_ / "bin"; }
    std::filesystem::path controlSocket() const { return run() / "control.sock"; }
    std::filesystem::path hookSocket() const { return run() / "hook-v2.sock"; }
    std::filesystem::path instanceLock() const { return run() / "engine.lock"; }
    std::filesystem::path workerLock() const { return run() / "continuation-worker.lock"; }
    std::filesystem::path helper() const { return bin() / "corvane-hook"; }
    std::filesystem::path activityLog() const { return root_ / "activity.jsonl"; }
    std::filesystem::path continuationJournal() const { return root_ / "continuation-v3.jsonl"; }
    std::filesystem::path continuationLog() const { return root_ / "continuation.jsonl"; }
    std::filesystem::path scheduledContinuationLog() const { return root_ / "continuation-scheduled.jsonl"; }
    std::filesystem::path workQueueJournal() const { return root_ / "work-queue-v1.jsonl"; }
    std::filesystem::path routingJournal() const { return root_ / "account-routing-v1.json"; }
    std::filesystem::path codexDesktopPreparations() const {
        return root_ / "codex-desktop-preparations.json";
    }
    // The folder of the Cursor stores: the registry and the desktop approval files.
    std::filesystem::path cursor() const { return root_ / "cursor"; }
    std::filesystem::path hookReceipt() const { return root_ / "hook-installation-v2.json"; }
    std::filesystem::path legacyHookReceipt() const { return root_ / "hook-installation.json"; }
    std::filesystem::path claudeSettingsBackup() const { return root_ / "claude-settings-before-v2.json"; }

    // The files an earlier release kept directly under the root. Never read; the setup
    // coordinator reports and deletes them.
    std::array<std::filesystem::path, 5> legacyFiles() const;

    // Creates the root (with any missing parents), "run" and "bin", in that order, each 0700.
    // Existing folders must be real folders of the current user that neither group nor others
    // can write; the first folder that fails stops the call with a FileError.
    void ensureDirectories() const;

    friend bool operator==(const AppPaths&, const AppPaths&) = default;

private:
    std::filesystem::path root_;
};

} // namespace corvane
