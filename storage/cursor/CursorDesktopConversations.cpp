// The desktop conversation readers of CursorInstallation: which conversation is selected, which
// exist, and whether a stored target still names a real local conversation of the account.
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorComposerRecord.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Text.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "storage/cursor/CursorFile.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>

namespace corvane {
namespace {

// The inventory includes archived conversations, unlike activeQuery. IS NOT 1 also keeps rows
// whose flag is NULL, which a plain inequality would drop.
constexpr std::string_view inventoryQuery = "SELECT value FROM composerHeaders WHERE isSubagent IS NOT 1";
constexpr std::string_view activeQuery =
    "SELECT value FROM composerHeaders WHERE isArchived IS NOT 1 AND isSubagent IS NOT 1";
// Where an overflow must be noticed, callers ask for one row more than this: a 501st row shows
// that the list is incomplete.
constexpr int conversationLimit = 500;
constexpr std::size_t composerIDLimit = 256;
constexpr std::size_t workspaceRecordLimit = 65535;

// The length is counted in bytes, while control characters are looked for by code point, so one
// encoded in several bytes is caught too.
bool isUsableComposerID(std::string_view id) {
    return !id.empty() && id.size() <= composerIDLimit &&
           std::ranges::none_of(text::CodePointView(id), text::isControlCharacter);
}

// The id becomes a folder name in workspaceFolder. The allowed set has neither slash nor dot, so
// "a/b" and ".." are refused and the path stays directly below "workspaceStorage".
bool isWorkspaceID(std::string_view id) {
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    };
    return !id.empty() && std::ranges::all_of(id, allowed);
}

} // namespace

std::optional<std::string> CursorInstallation::selectedDesktopConversation() const {
    return CursorReadOnlyDatabase(database()).itemValue("cursor/glass.selectedAgent");
}

std::set<std::string> CursorInstallation::desktopConversationIDs() const {
    const auto rows = CursorReadOnlyDatabase(database()).query(inventoryQuery, conversationLimit + 1);
    if (rows.size() > conversationLimit)
        throw Refusal::unavailable("Cursor creation needs a complete bounded conversation inventory");
    std::set<std::string> ids;
    for (const auto& row : rows) {
        if (row.empty())
            throw Refusal::unavailable("Cursor conversation inventory is incomplete");
        const auto record = CursorComposerRecord::parse(row.front());
        const auto id = record ? record->composerID() : std::nullopt;
        if (!id || !isUsableComposerID(*id))
            throw Refusal::unavailable("Cursor conversation inventory is incomplete");
        // Ids are compared in lower case, so "AB" and "ab" count as the same identity, and one
        // such pair fails the whole call rather than shrinking the set.
        if (!ids.insert(text::lowercased(*id)).second)
            throw Refusal::unavailable("Cursor conversation inventory has duplicate identities");
    }
    return ids;
}

// Settles the account, data folder and user before it scans any conversation. A mismatch gives
// false, but a database that cannot be opened or queried still throws Refusal.
bool CursorInstallation::verifyDesktopTarget(const AgentTargetIdentity& target) const {
    const CursorReadOnlyDatabase state(database());
    const auto email = state.itemValue("cursorAuth/cachedEmail");
    const auto team = state.itemValue("adminSettings.cachedTeamId");
    if (!email || !team)
        return false;
    // The team is compared as the desktop app stores it, quotes and all.
    if (target.accountID != "team:" + *team + ":user:" + CursorAccount::digest(*email))
        return false;
    if (target.dataRoot != dataRoot().string() || target.owner != platform::realUserID())
        return false;
    for (const auto& row : state.query(activeQuery, conversationLimit)) {
        if (row.empty())
            continue;
        const auto record = CursorComposerRecord::parse(row.front());
        const auto id = record ? record->composerID() : std::nullopt;
        // Only the stored id is lower-cased here, so target.conversationID must already be in
        // lower case to match.
        if (!id || text::lowercased(*id) != target.conversationID)
            continue;
        const auto workspace = record->workspaceID();
        // A matching record that is not local or has no workspace does not end the search. The
        // first one that passes both tests decides the answer, even when its folder differs.
        if (!record->isLocal() || !workspace)
            continue;
        // workspaceFolder may give nothing, which never equals a workspace text, so an
        // unresolvable workspace fails the check.
        return workspaceFolder(*workspace) == target.workspace;
    }
    return false;
}

bool CursorInstallation::isDesktopDraft(const AgentTargetIdentity& target) const {
    if (!verifyDesktopTarget(target))
        return false;
    // These rows come from a fresh connection after the verification, so a conversation archived
    // in between is no longer found and the answer is false. More than 500 rows also give false,
    // not an exception.
    const auto rows = CursorReadOnlyDatabase(database()).query(activeQuery, conversationLimit + 1);
    if (rows.empty() || rows.size() > conversationLimit)
        return false;
    return std::ranges::any_of(rows, [&](const CursorReadOnlyDatabase::Row& row) {
        if (row.empty())
            return false;
        const auto record = CursorComposerRecord::parse(row.front());
        const auto id = record ? record->composerID() : std::nullopt;
        return id && text::lowercased(*id) == target.conversationID && record->isDraft();
    });
}

std::optional<std::string> CursorInstallation::workspaceFolder(std::string_view id) const {
    // "empty-window" consists of allowed characters, so isWorkspaceID alone would let it through.
    if (id == "empty-window" || !isWorkspaceID(id))
        return std::nullopt;
    std::string bytes;
    try {
        bytes = readCursorFile(userData / "workspaceStorage" / id / "workspace.json", workspaceRecordLimit);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    const json::Json workspace = json::parse(bytes);
    if (!workspace.is_object())
        return std::nullopt;
    const auto folder = textMember(workspace, "folder");
    if (!folder)
        return std::nullopt;
    const auto url = boost::urls::parse_uri(*folder);
    if (!url || url->scheme_id() != boost::urls::scheme::file)
        return std::nullopt;
    const std::string path = url->path();
    if (!platform::isAbsolutePath(path))
        return std::nullopt;
    return platform::canonicalPath(path);
}

} // namespace corvane
