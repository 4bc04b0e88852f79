#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>

namespace corvane {

namespace fs = std::filesystem;
using rollout::Json;

namespace {

constexpr std::size_t maximumFolderEntries = 100000;
constexpr double windowTolerance = 1;    // seconds on both sides of [after, now]
constexpr std::size_t maximumTools = 32; // tools in one "additional_tools" declaration
constexpr std::array<std::string_view, 3> stoppedPhases{"completed", "failed", "interrupted"};

// The conversation's rollout files, live and archived, plain and compressed; nothing when a
// folder holds too many entries to be examined.
std::optional<std::vector<fs::path>> conversationFiles(const fs::path& root, std::string_view conversation) {
    const std::string plain = "-" + std::string(conversation) + ".jsonl";
    const std::string compressed = plain + ".zst";
    std::vector<fs::path> found;
    for (const char* folder : {"sessions", "archived_sessions"}) {
        std::size_t entries = 0;
        walkFolder(root / folder, [&](const fs::path& entry) {
            if (++entries > maximumFolderEntries)
                return false;
            const std::string name = entry.filename().string();
            if (name.ends_with(plain) || name.ends_with(compressed))
                found.push_back(entry);
            return true;
        });
        if (entries > maximumFolderEntries)
            return std::nullopt;
    }
    return found;
}

bool withinWindow(std::optional<Date> date, Date after, Date now) {
    return date && *date >= after.advanced(-windowTolerance) && *date <= now.advanced(windowTolerance);
}

// Whether the session record names the supported command-line version.
bool isSupportedSession(const fs::path& file) {
    const std::optional<std::string> line = CodexSessionLogs::firstLine(file);
    if (!line)
        return false;
    const Json header = json::parse(*line);
    const Json* session = header.is_object() ? rollout::objectMember(header, "payload") : nullptr;
    return session &&
           rollout::textMemberIs(*session, "cli_version", CodexDesktopStopRules::supportedCLIVersion);
}

// Whether the rollout's state shows the latest turn stopped inside the window, having carried
// exactly the message.
bool isStoppedTurnWithMessage(const CodexThreadState& state, std::string_view conversation,
                              std::string_view workspace, std::string_view message, Date after, Date now) {
    if (!state.known || state.id.key() != conversation || !state.workspace ||
        platform::canonicalPath(*state.workspace) != platform::canonicalPath(workspace) ||
        !state.latestTurn ||
        std::ranges::find(stoppedPhases, state.phase.value_or("")) == stoppedPhases.end() ||
        !withinWindow(state.latestTurnFinishedAt, after, now)) {
        return false;
    }
    const auto latest =
        std::ranges::find_if(state.messages.rbegin(), state.messages.rend(),
                             [&](const CodexObservedMessage& seen) { return seen.turn == state.latestTurn; });
    return latest != state.messages.rend() && latest->text == message &&
           withinWindow(latest->startedAt, after, now);
}

// Whether a declaration of tools is the developer's, of at most 32 namespaces.
bool isNamespaceDeclaration(const Json& payload) {
    const Json* tools = rollout::member(payload, "tools");
    return rollout::textMemberIs(payload, "role", "developer") && tools && tools->is_array() &&
           tools->size() <= maximumTools && std::ranges::all_of(*tools, [](const Json& tool) {
               return tool.is_object() && rollout::textMemberIs(tool, "type", "namespace");
           });
}

// Whether a record inside the latest turn is conversation rather than tool activity.
bool isConversationRecord(const Json& record, const Json& payload) {
    if (!rollout::textMemberIs(record, "type", "response_item"))
        return true;
    const std::string* type = rollout::textMember(payload, "type");
    if (!type || *type == "message" || *type == "reasoning")
        return true;
    return *type == "additional_tools" && isNamespaceDeclaration(payload);
}

// Walks the tail: true when the latest turn's start lies in it, no other turn starts after it,
// and everything in the turn is conversation. A line that is not JSON fails the call.
bool latestTurnIsConversation(const RolloutLines& tail, const std::string& latestTurn) {
    bool inTurn = false;
    for (std::size_t index = 0; index < tail.size(); ++index) {
        const Json record = json::parse(tail[index]);
        const Json* payload = record.is_object() ? rollout::objectMember(record, "payload") : nullptr;
        if (!payload)
            return false;
        if (rollout::textMemberIs(record, "type", "event_msg") &&
            rollout::textMemberIs(*payload, "type", "task_started")) {
            inTurn = rollout::textMemberIs(*payload, "turn_id", latestTurn);
            continue;
        }
        if (inTurn && !isConversationRecord(record, *payload))
            return false;
    }
    return inTurn;
}

} // namespace

bool CodexSessionLogs::ownedCLITurnStopped(std::string_view conversation, std::string_view workspace,
                                           std::string_view message, Date after, Date now) const {
    if (!Uuid::parse(conversation))
        return false;
    const auto files = conversationFiles(root_, conversation);
    if (!files || files->size() != 1)
        return false;
    const fs::path& file = files->front();
    if (file.extension() != ".jsonl" || platform::leadsThroughSymbolicLink(file))
        return false;

    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0)
        throw platform::lastSystemError("inspect", file);
    if (status.st_uid != platform::currentUserID() || !isSupportedSession(file))
        return false;

    const CodexThreadState state = rolloutState(file, CodexConversationOrigin::isExecRun);
    if (!isStoppedTurnWithMessage(state, conversation, workspace, message, after, now))
        return false;
    return latestTurnIsConversation(tailLines(file), *state.latestTurn);
}

} // namespace corvane
