/*
 * Holds JSON values from the app-server against fixed shapes and answers yes or no, keeping no
 * state between calls. The thread, turn and item tests run independently; what links the last two
 * is the set of turn ids the caller passes in, which an item entry's "turnId" must be in. Each
 * test is a chain of early refusals, so whatever is not recognised ends in false. Command and
 * file-change items go on to helpers that also compare paths with the workspace folder.
 */
#include "domain/codex/CodexAppServerStopEvidence.hpp"

#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane::CodexAppServerStopEvidence {

using rollout::Json;

namespace {

constexpr std::array<std::string_view, 5> settledItemTypes{"userMessage", "agentMessage", "reasoning", "plan",
                                                           "hookPrompt"};
// "declined" is left out on purpose of this list: such a command has no exit code, and
// isSettledCommand answers for it before the list is used.
constexpr std::array<std::string_view, 2> exitedCommandStatuses{"completed", "failed"};
constexpr std::array<std::string_view, 3> fileChangeKinds{"add", "update", "delete"};
constexpr std::size_t maximumFileChanges = 0x80;
constexpr double futureTolerance = 1; // seconds a completion may lie after `now`

bool isNonEmptyObject(const Json& value) {
    return value.is_object() && !value.empty();
}

// An empty object gives null just as a missing key does, so callers need a single test.
const Json* nonEmptyObjectMember(const Json& object, std::string_view key) {
    const Json* value = rollout::member(object, key);
    return value && isNonEmptyObject(*value) ? value : nullptr;
}

bool isAbsentOrNull(const Json& object, std::string_view key) {
    const Json* value = rollout::member(object, key);
    return !value || value->is_null();
}

bool isTextIn(const Json& object, std::string_view key, const auto& texts) {
    const std::string* text = rollout::textMember(object, key);
    return text && std::ranges::find(texts, *text) != texts.end();
}

bool isInside(const Json& object, std::string_view key, const WorkspaceFolder& workspace) {
    const std::string* path = rollout::textMember(object, key);
    return path && workspace.contains(*path);
}

// A number that is finite, whole and fits a signed 32-bit integer.
bool isExitCode(const Json& object, std::string_view key) {
    const auto code = rollout::numberMember(object, key);
    // So 0, -1 and 2147483647 pass, while 1.5 and 2147483648 do not.
    return code && std::isfinite(*code) && std::trunc(*code) == *code &&
           *code >= std::numeric_limits<std::int32_t>::min() &&
           *code <= std::numeric_limits<std::int32_t>::max();
}

bool isSettledCommand(const Json& item, const WorkspaceFolder& workspace) {
    const std::string* cwd = rollout::textMember(item, "cwd");
    // A command may run in the workspace or below it, unlike a thread, whose "cwd" must be the
    // workspace itself.
    if (!cwd || !(workspace.is(*cwd) || workspace.contains(*cwd)))
        return false;
    // A command that names no source is accepted like the agent's own; any other source is
    // refused.
    if (!isAbsentOrNull(item, "source") && !rollout::textMemberIs(item, "source", "agent"))
        return false;
    if (!rollout::textMember(item, "command"))
        return false;
    // A declined command must show no trace of a run, since a process id or an exit code would
    // contradict its status.
    if (rollout::textMemberIs(item, "status", "declined"))
        return isAbsentOrNull(item, "processId") && isAbsentOrNull(item, "exitCode");
    // The exit code is the proof that the command ended: "failed" with code 1 is settled,
    // "completed" without a code is not.
    return isTextIn(item, "status", exitedCommandStatuses) && isExitCode(item, "exitCode");
}

bool isWorkspaceChange(const Json& change, const WorkspaceFolder& workspace) {
    if (!isNonEmptyObject(change))
        return false;
    const Json* kind = rollout::objectMember(change, "kind");
    if (!kind || !isTextIn(*kind, "type", fileChangeKinds) || !rollout::textMember(change, "diff"))
        return false;
    // The target of a move is a key of "kind", not of the change itself. A value that is neither
    // null nor text is refused before any path is compared.
    const Json* moved = rollout::member(*kind, "movePath");
    if (moved && !moved->is_null() && !moved->is_string())
        return false;
    // Both ends of a move are tested, so a file moved out of the workspace fails although its old
    // path lies inside.
    return isInside(change, "path", workspace) &&
           (!moved || moved->is_null() || isInside(*kind, "movePath", workspace));
}

bool isSettledFileChange(const Json& item, const WorkspaceFolder& workspace) {
    // Stricter than for commands: a change that failed or was declined is not settled.
    if (!rollout::textMemberIs(item, "status", "completed"))
        return false;
    const Json* changes = rollout::member(item, "changes");
    // Bounded before any path is resolved, so one item cannot cause unbounded lookups.
    if (!changes || !changes->is_array() || changes->empty() || changes->size() > maximumFileChanges)
        return false;
    return std::ranges::all_of(
        *changes, [&workspace](const Json& change) { return isWorkspaceChange(change, workspace); });
}

} // namespace

bool isIdleOwnedThread(const JSONValue& value, std::string_view id, const WorkspaceFolder& workspace) {
    const Json& thread = value.json();
    // product() gives nothing for a sub-conversation or an unknown client, and an empty optional
    // never equals `codex`, so this one comparison refuses those as well as the work desktop's
    // conversations.
    if (!isNonEmptyObject(thread) || !rollout::textMemberIs(thread, "id", id) ||
        CodexConversationOrigin::product(thread) != AgentProduct::codex) {
        return false;
    }
    const std::string* version = rollout::textMember(thread, "cliVersion");
    if (!version || !CodexDesktopStopRules::supportsHistoryCLI(*version))
        return false;
    const Json* status = nonEmptyObjectMember(thread, "status");
    const std::string* cwd = rollout::textMember(thread, "cwd");
    return status && rollout::textMemberIs(*status, "type", "idle") && cwd && workspace.is(*cwd);
}

bool isSettledTurn(const JSONValue& value, Date now) {
    const Json& turn = value.json();
    if (!isNonEmptyObject(turn))
        return false;
    const std::string* id = rollout::textMember(turn, "id");
    if (!id || !Uuid::parse(*id))
        return false;
    const auto startedAt = rollout::numberMember(turn, "startedAt");
    const auto completedAt = rollout::numberMember(turn, "completedAt");
    // NaN compares false with everything, so without the finite tests a NaN start would pass the
    // order test. Equal times pass, and a completion 2 s after `now` does not.
    if (!startedAt || !completedAt || !std::isfinite(*startedAt) || !std::isfinite(*completedAt) ||
        *startedAt > *completedAt || rollout::unixDate(*completedAt) > now.advanced(futureTolerance)) {
        return false;
    }
    if (rollout::textMemberIs(turn, "status", "completed"))
        return isAbsentOrNull(turn, "error");
    // The usage limit is the one failure that counts as settled. A failed turn with another error,
    // or with no error object, is refused.
    if (rollout::textMemberIs(turn, "status", "failed")) {
        const Json* error = nonEmptyObjectMember(turn, "error");
        return error && rollout::textMemberIs(*error, "codexErrorInfo", "usageLimitExceeded");
    }
    return false;
}

bool isSettledItem(const JSONValue& value, const WorkspaceFolder& workspace,
                   const std::unordered_set<std::string>& turns) {
    const Json& entry = value.json();
    if (!isNonEmptyObject(entry))
        return false;
    // The turn id stands on the entry, while the id and type read below belong to the item inside
    // it.
    const std::string* turn = rollout::textMember(entry, "turnId");
    const Json* item = nonEmptyObjectMember(entry, "item");
    if (!turn || !turns.contains(*turn) || !item)
        return false;
    const std::string* id = rollout::textMember(*item, "id");
    const std::string* type = rollout::textMember(*item, "type");
    if (!id || id->empty() || !type)
        return false;
    // These types are accepted by name alone; the rest of the item is not looked at.
    if (std::ranges::find(settledItemTypes, *type) != settledItemTypes.end())
        return true;
    if (*type == "functionCallOutput")
        return rollout::textMemberIs(*item, "namespace", "codex_app") &&
               rollout::textMemberIs(*item, "name", "create_thread");
    if (*type == "commandExecution")
        return isSettledCommand(*item, workspace);
    if (*type == "fileChange")
        return isSettledFileChange(*item, workspace);
    return false;
}

// Applies the test of a single change only. The "completed" status and the limit on the number of
// changes belong to isSettledFileChange and are not checked here.
bool isWorkspaceFileChange(const JSONValue& change, const WorkspaceFolder& workspace) {
    return isWorkspaceChange(change.json(), workspace);
}

} // namespace corvane::CodexAppServerStopEvidence
