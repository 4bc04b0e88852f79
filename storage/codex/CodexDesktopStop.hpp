#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Stop evidence for Codex desktop conversations, read from Codex's own records. The pure rules of
// the scan are CodexDesktopStopRules; resolving the links of a path is the scan's own.
struct CodexDesktopStop {
    // The Codex home folder, whose "sessions" and "archived_sessions" hold the rollouts.
    std::filesystem::path root;
    // Runs between the read of a rollout's first line and the read of the whole file; for tests,
    // which change the file there.
    std::function<void()> afterHeaderRead{};

    // Whether the turn of the conversation verifiably ended, as the conversation's one rollout
    // under "sessions" or "archived_sessions" shows it: the log belongs to this conversation of
    // the desktop app in `workspace`, the turn started, carried a user message and completed (no
    // later than `now` + 1 s), nothing but token accounting followed, no file patch is left open,
    // and the file did not change while it was read. Every other finding is false, also for ids
    // that are no UUIDs, a rollout that is compressed, reached through a symbolic link, of another
    // owner, not a regular file, empty or larger than 4 MiB. Throws platform::FileError when the
    // file cannot be opened or read, and the JSON layer's DecodingError for a line that is not
    // JSON. Blocks while it reads.
    bool stopped(const CodexConversationReference& conversation, const std::string& turn,
                 const std::string& workspace, Date now) const;

    // The path as the scan compares it: made absolute against the current folder, standardised
    // by its text, then with the symbolic links of its existing part resolved.
    static std::string normalisedPath(std::string_view path);

    // Closes a read handle; an error of the close is of no consequence to a reader and ignored.
    static void close(platform::FileDescriptor& file) noexcept { file.reset(); }
};

} // namespace corvane
