// CursorInstallation::sessions: every Cursor conversation of the account that could receive
// work, desktop conversations and command-line chats alike, as work states.
#include "domain/core/HexDigit.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorComposerRecord.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Text.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

#include <map>

namespace corvane {
namespace {

// IS NOT 1 also keeps rows where isSubagent is NULL, which a plain <> would drop. The loop in
// sessions relies on the column order: the record first, the archived flag second.
constexpr std::string_view desktopQuery =
    "SELECT value, isArchived FROM composerHeaders WHERE isSubagent IS NOT 1";
constexpr std::string_view metadataQuery = "SELECT value FROM meta WHERE key='0'";
constexpr int desktopRowLimit = 500;
// Together with the next limit this bounds the folder walk to 200 * 500 = 100000 chat entries;
// entries past a limit are left out without an error.
constexpr int chatGroupLimit = 200;
constexpr int chatsPerGroupLimit = 500;
// Counts hexadecimal digits, two a byte, so the decoded metadata is at most 65536 bytes.
constexpr std::size_t metadataHexLimit = 131072;

constexpr std::string_view untitledDesktopChat = "Untitled Cursor chat";
constexpr std::string_view untitledCommandLineChat = "Cursor CLI chat";
constexpr std::string_view unknownWorkspaceIssue = "Open this local chat in its actual workspace";
constexpr std::string_view commandLineChatIssue =
    "Cursor hooks must verify this chat's workspace and terminal ownership";
constexpr std::string_view unrecognizedMetadata = "Cursor chat metadata is unrecognized";

// The JSON object that a text of hexadecimal byte pairs encodes; nothing for any other text.
std::optional<json::Json> decodeHexJSON(std::string_view hex) {
    // The even length is what makes reading hex[index + 1] in the loop stay inside the text.
    if (hex.empty() || hex.size() > metadataHexLimit || hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t index = 0; index < hex.size(); index += 2) {
        const int high = hexDigitValue(hex[index]);
        const int low = hexDigitValue(hex[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The pair "41" gives 4 * 16 + 1 = 65, the byte for the letter A.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    // Malformed JSON ends as nothing, just as JSON that is no object does, so the caller has one
    // case to refuse.
    try {
        json::Json object = json::parse(bytes);
        if (object.is_object())
            return object;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The first of the record's "name" and "title" that is not blank, trimmed.
std::string desktopName(const CursorComposerRecord& record) {
    // A blank "name" does not win over a usable "title": a name of two spaces with the title " Fix
    // " gives "Fix".
    for (const std::string_view key : {"name", "title"}) {
        if (const auto text = record.text(key)) {
            std::string trimmed = text::trimmed(*text);
            if (!trimmed.empty())
                return trimmed;
        }
    }
    return std::string(untitledDesktopChat);
}

// The entries of a folder, at most `limit` of them in listing order; none when it cannot be read.
std::vector<std::filesystem::path> firstEntries(const std::filesystem::path& folder, int limit) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    // With the error code, a missing folder or a plain file yields no entries instead of an
    // exception. An error part way through ends the loop and keeps the entries collected so far.
    // Listing order is unspecified, so which entries fall beyond the limit is too.
    std::filesystem::directory_iterator listing(folder, error);
    for (; !error && listing != std::filesystem::directory_iterator() && std::ssize(entries) < limit;
         listing.increment(error))
        entries.push_back(listing->path());
    return entries;
}

bool holdsFile(const std::filesystem::path& path) {
    std::error_code error;
    // A check that fails counts as no file, and the chat is then skipped.
    return std::filesystem::exists(path, error);
}

// The name of a command-line chat from its metadata; throws Refusal (unavailable)
// when the metadata cannot be read or does not belong to the chat.
std::string commandLineChatName(const std::filesystem::path& chat) {
    // The database object is a temporary that ends with this statement, so the chat databases are
    // opened one after another rather than held together.
    const auto rows = CursorReadOnlyDatabase(chat / "store.db").query(metadataQuery, 1);
    const auto metadata =
        rows.empty() || rows.front().empty() ? std::nullopt : decodeHexJSON(rows.front().front());
    // The metadata must name the folder it lies in; a missing "agentId" is an empty optional,
    // which also compares unequal and is refused.
    if (!metadata || textMember(*metadata, "agentId") != chat.filename().string())
        throw Refusal::unavailable(std::string(unrecognizedMetadata));
    return textMember(*metadata, "name").value_or(std::string(untitledCommandLineChat));
}

} // namespace

// Adds desktop conversations first, then command-line chats. An exception from the desktop
// database leaves the call with no states at all, whereas a chat whose metadata is refused stays
// in the list with an issue.
std::vector<CodexWorkState> CursorInstallation::sessions(const CursorAccount& account,
                                                         std::uint32_t owner) const {
    const std::string dataRootPath = dataRoot().string();
    std::vector<CodexWorkState> states;

    // Every identity names the same data root and program, and conversations share a few
    // workspaces: each path is resolved once per call, so links are still followed as they are now.
    std::map<std::string, std::string, std::less<>> resolved;
    // Refers to `resolved` on this stack frame, so it must not be kept beyond this call.
    const PathCanonicaliser canonical = [&](std::string_view path) {
        auto found = resolved.find(path);
        if (found == resolved.end())
            found = resolved.emplace(std::string(path), platform::canonicalPath(path)).first;
        return found->second;
    };

    // Many conversations share a workspace; each workspace record is read once per call.
    std::map<std::string, std::optional<std::string>, std::less<>> folders;
    // The returned reference points into the map and stays valid as more workspaces are added,
    // because std::map does not move its elements. A workspace without a folder is remembered as
    // nothing and not looked up again.
    const auto folderOf = [&](const std::string& id) -> const std::optional<std::string>& {
        auto found = folders.find(id);
        if (found == folders.end())
            found = folders.emplace(id, workspaceFolder(id)).first;
        return found->second;
    };

    const CursorReadOnlyDatabase state(database());
    const auto rows = state.query(desktopQuery, desktopRowLimit);
    states.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.empty())
            continue;
        const auto record = CursorComposerRecord::parse(row.front());
        const auto id = record ? record->composerID() : std::nullopt;
        // The order of the tests matters: a record that did not parse leaves `id` empty, so
        // `record` is not dereferenced.
        if (!id || !Uuid::parse(*id) || record->isDraft() || !record->isLocal())
            continue;
        const auto workspaceID = record->workspaceID();
        const std::optional<std::string> folder = workspaceID ? folderOf(*workspaceID) : std::nullopt;

        // An unknown folder enters the identity as an empty text; the thread's `known` flag and
        // issue below report the gap.
        AgentTargetIdentity identity =
            AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::desktop, account.id, *id,
                                      owner, folder.value_or(""), dataRootPath, app.string(), canonical);
        std::optional<CodexThreadState> found = CodexThreadState::found(identity);
        if (!found)
            continue;
        // The reference holds until the next emplace_back, which may move the elements, so it is
        // used within this pass alone.
        CodexWorkState& work = states.emplace_back(CodexWorkState{
            .thread = std::move(*found), .workspace = folder, .phase = CodexWorkState::Phase::unknown});
        CodexThreadState& thread = work.thread;
        // Moved only now, because found() above still needed the identity.
        thread.identity = std::move(identity);
        thread.name = desktopName(*record);
        // The flag arrives as text; a missing column or any text other than "1" means not
        // archived.
        thread.archived = row.size() > 1 && row[1] == "1";
        thread.workspace = folder;
        thread.known = folder.has_value();
        if (!folder)
            thread.issue = std::string(unknownWorkspaceIssue);
    }

    const std::string agent = cli().string();
    // Chats lie two levels down, as chats/<group>/<chat>/store.db, and the chat folder's name is
    // the conversation's id.
    for (const auto& group : firstEntries(dataRoot() / "chats", chatGroupLimit)) {
        for (const auto& chat : firstEntries(group, chatsPerGroupLimit)) {
            // The name is tested first, so the disk is asked only about entries named by a UUID.
            if (!Uuid::parse(chat.filename().string()) || !holdsFile(chat / "store.db"))
                continue;
            // Nothing read here tells a chat's workspace, so the identity gets an empty one and
            // `known` stays false even when the metadata is good.
            AgentTargetIdentity identity = AgentTargetIdentity::make(
                AgentProvider::cursor, AgentExecutionSurface::cli, account.id, chat.filename().string(),
                owner, "", dataRootPath, agent, canonical);
            std::optional<CodexThreadState> found = CodexThreadState::found(identity);
            if (!found)
                continue;
            CodexWorkState& work =
                states.emplace_back(CodexWorkState{.thread = std::move(*found),
                                                   .workspace = std::nullopt,
                                                   .phase = CodexWorkState::Phase::unknown});
            CodexThreadState& thread = work.thread;
            thread.identity = std::move(identity);
            thread.known = false;
            // Both paths set a name and an issue, so every command-line chat listed carries an
            // issue. Only a Refusal is turned into one; another exception leaves sessions.
            try {
                thread.name = commandLineChatName(chat);
                thread.issue = std::string(commandLineChatIssue);
            } catch (const Refusal& failure) {
                thread.name = std::string(untitledCommandLineChat);
                thread.issue = "Cursor metadata unavailable: " + std::string(failure.what());
            }
        }
    }
    return states;
}

} // namespace corvane
