// CodexDesktopStop::stopped: whether a turn of a desktop conversation verifiably ended, from the
// conversation's rollout file.
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/codex/CodexDesktopStopWalk.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/WorkspaceContainment.hpp"
#include "storage/codex/CodexDesktopStop.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Counted separately for each of the two folders. The 100000th entry is still examined, and the
// next one makes the whole search give no rollout.
constexpr std::size_t folderEntryLimit = 100000;
constexpr std::uint64_t fileSizeLimit = 4 * 1024 * 1024;
// The first line must end within this first 1 MiB, otherwise the header cannot be judged and the
// turn counts as not stopped.
constexpr std::size_t headerReadSize = 1024 * 1024;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holds for non-ASCII bytes on many platforms.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Device and inode tell a replaced file from the original, while size and modification time, down
// to the nanosecond, tell a file that was written to in place.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The one rollout of the conversation under "sessions" and "archived_sessions"; nothing when there
// is none, more than one, or a folder holds more entries than are searched.
std::optional<fs::path> uniqueRollout(const fs::path& root, const std::string& conversation) {
    // The leading dash makes the id match only as the last whole part of the name: for id "AB-1"
    // the suffix is "-ab-1.jsonl", which "rollout-ab-1.jsonl" ends with and "rollout-xab-1.jsonl"
    // does not.
    const std::string suffix = "-" + lowercased(conversation) + ".jsonl";
    const std::string compressed = suffix + ".zst";
    std::vector<fs::path> matches;
    for (const char* folder : {"sessions", "archived_sessions"}) {
        std::size_t entries = 0;
        bool tooMany = false;
        walkFolder(root / folder, [&](const fs::path& entry) {
            if (++entries > folderEntryLimit) {
                // The flag carries the reason out of the callback, because matches gathered before
                // the limit could otherwise pass for a unique result.
                tooMany = true;
                return false;
            }
            const std::string name = lowercased(entry.filename().string());
            // Compressed files are collected although they are never read, so that a plain rollout
            // with a compressed twin counts as two matches and is refused as ambiguous.
            if (name.ends_with(suffix) || name.ends_with(compressed))
                matches.push_back(entry);
            return true;
        });
        if (tooMany)
            return std::nullopt;
    }
    // The extension of "x.jsonl.zst" is ".zst", so a lone compressed rollout ends here. The
    // comparison is case-sensitive, unlike the name match above.
    if (matches.size() != 1 || matches.front().extension() != ".jsonl" ||
        platform::leadsThroughSymbolicLink(matches.front()))
        return std::nullopt;
    return matches.front();
}

// The opened rollout of the conversation; nothing when it is not a non-empty regular file of the
// user within the size limit.
std::optional<platform::OpenedOwnedFile> openRollout(const fs::path& rollout) {
    std::optional<platform::OpenedOwnedFile> opened;
    try {
        opened =
            platform::openOwnedFile(rollout, {.owner = platform::realUserID(), .maximumSize = fileSizeLimit});
    } catch (const platform::FileError& error) {
        // Errors marked as unopened go on to the caller. The others mean that the file did not
        // meet the conditions, which is an ordinary negative answer.
        if (error.unopened())
            throw;
        return std::nullopt;
    }
    // The walk has just found this path, so an absent file is reported as an error instead of
    // being taken for a turn that has not stopped.
    if (!opened)
        throw platform::FileError("open", rollout,
                                  std::make_error_code(std::errc::no_such_file_or_directory));
    if (opened->status.st_size < 1)
        return std::nullopt;
    return opened;
}

// The first record describes this user's conversation of the Codex product, written by a supported
// command-line version, working in the workspace.
bool isHeader(const Json& header, const std::string& conversation, const std::string& workspace) {
    const Json* payload = header.is_object() ? rollout::objectMember(header, "payload") : nullptr;
    if (!payload || !rollout::textMemberIs(header, "type", "session_meta"))
        return false;
    const std::string* id = rollout::textMember(*payload, "id");
    const std::string* version = rollout::textMember(*payload, "cli_version");
    const std::string* cwd = rollout::textMember(*payload, "cwd");
    // Ids are compared without regard to case. Both folders go through the same normalisation, so
    // two spellings of one folder, through a link or "..", still match. A missing version is
    // handed to the rules as an empty optional.
    return id && lowercased(*id) == lowercased(conversation) &&
           CodexConversationOrigin::product(*payload) == AgentProduct::codex &&
           CodexDesktopStopRules::supportsHistoryCLI(version ? std::optional(*version) : std::nullopt) &&
           cwd && CodexDesktopStop::normalisedPath(*cwd) == CodexDesktopStop::normalisedPath(workspace);
}

} // namespace

std::string CodexDesktopStop::normalisedPath(std::string_view path) {
    return platform::canonicalPath(platform::standardisedPath(std::filesystem::path(path)).string());
}

bool CodexDesktopStop::stopped(const CodexConversationReference& reference, const std::string& turn,
                               const std::string& workspace, Date now) const {
    // The id names the rollout's file and is matched against its header.
    const std::string& conversation = reference.id;
    if (!reference.isConversationID() || !Uuid::parse(turn))
        return false;
    const std::optional<fs::path> rollout = uniqueRollout(root, conversation);
    if (!rollout)
        return false;

    // This object owns the descriptor and the status that the references below point into, so it
    // must live until the last check.
    const std::optional<platform::OpenedOwnedFile> rolloutFile = openRollout(*rollout);
    if (!rolloutFile)
        return false;
    const platform::FileDescriptor& file = rolloutFile->file;
    const struct stat& opened = rolloutFile->status;

    // The header is checked on its own first, so a rollout of another conversation or workspace is
    // turned down before the whole file is read and parsed.
    const std::string head = platform::readAt(file, 0, headerReadSize, *rollout);
    const std::size_t firstEnd = head.find('\n');
    if (firstEnd == std::string::npos ||
        !isHeader(json::parse(std::string_view(head).substr(0, firstEnd)), conversation, workspace))
        return false;
    if (afterHeaderRead)
        afterHeaderRead();

    // One byte more than the limit tells a file that grew past it.
    std::string bytes = platform::readAt(file, 0, fileSizeLimit + 1, *rollout);
    // A last line without its newline may still be in the middle of being written, so the log is
    // not judged at all.
    if (bytes.size() > fileSizeLimit || bytes.empty() || bytes.back() != '\n')
        return false;
    const RolloutLines lines = CodexDesktopStopRules::records(std::move(bytes));
    CodexDesktopStopWalk walk(lowercased(conversation), turn, platform::workspaceFolder(workspace), now);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The first record the walk rejects settles the answer, and later lines are not parsed.
        if (!walk.record(json::parse(lines[index])))
            return false;
    }

    struct stat linked {};
    // This must follow the last read. The descriptor's status reveals an append or rewrite since
    // opening, and lstat reveals that the path now names another file: after a rename over it, the
    // open file keeps its old inode but the path shows a new one. A path that has vanished also
    // gives false.
    if (::lstat(rollout->c_str(), &linked) != 0 || !sameStatus(opened, platform::statusOf(file, *rollout)) ||
        !sameStatus(opened, linked))
        return false;
    return walk.stopped();
}

} // namespace corvane
