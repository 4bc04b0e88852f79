/*
 * Builds a conversation's state from two parts of its rollout: the first line gives its id,
 * workspace and origin, the tail shows how its turns went. A refused origin ends the reading after
 * the first line. Otherwise the tail is searched for a usage-limit stop and then walked for turn
 * records, both over the same lines held in memory. The reconnect functions check the record type
 * and thread id first, then use the same reader.
 */
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/codex/RolloutTurnWalk.hpp"
#include "domain/codex/UsageLimitWalk.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/NumberText.hpp"
#include "platform/locale/CurrentTimeZone.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace fs = std::filesystem;
using rollout::Json;

namespace {

// The quotes belong to each marker: inside a JSON string they are escaped, so a message that
// merely quotes "role" does not match.
constexpr std::array<std::string_view, 4> lineMarkers{"\"task_started\"", "\"task_complete\"",
                                                      "\"user_message\"", "\"role\""};
constexpr std::string_view noTurnEvidence =
    "Compatibility history has no complete turn evidence; waiting for a supported status source";

bool hasLineMarker(std::string_view line) {
    return std::ranges::any_of(lineMarkers,
                               [line](std::string_view marker) { return rollout::contains(line, marker); });
}

// The first record, parsed; a missing line is unreadable, a line that is not JSON throws the JSON
// layer's error.
Json firstRecord(const fs::path& rollout) {
    const auto line = CodexSessionLogs::firstLine(rollout);
    // A file that begins with a line feed passes this check with an empty line and goes on to the
    // parser.
    if (!line)
        throw CodexSessionLogs::Failure::unreadable(rollout);
    return json::parse(*line);
}

} // namespace

CodexThreadState CodexSessionLogs::rolloutState(const fs::path& rollout, SessionFilter accepts) {
    // The pointers taken below lead into this record, so it must stay alive and unmoved until the
    // function returns.
    const Json header = firstRecord(rollout);
    const Json* session = header.is_object() ? rollout::objectMember(header, "payload") : nullptr;
    const std::string* id = session ? rollout::textMember(*session, "id") : nullptr;
    // A session id that is no conversation key leaves the session without an id.
    std::optional<CodexThreadState> found = id ? CodexThreadState::found(*id) : std::nullopt;
    if (!found)
        throw Failure::unreadable(rollout);

    CodexThreadState state = std::move(*found);
    // Compares whole path components, so a folder called "old_archived_sessions" does not count.
    state.archived =
        std::ranges::any_of(rollout, [](const fs::path& part) { return part == "archived_sessions"; });
    if (const std::string* cwd = rollout::textMember(*session, "cwd"))
        state.workspace = *cwd;
    if (!accepts(*session)) {
        state.known = false;
        state.issue = std::string(unsupportedOrigin);
        return state;
    }

    const RolloutLines tail = tailLines(rollout);
    const std::string* hitThread = rollout::usageLimitThread(header);
    const auto hit =
        hitThread ? rollout::usageLimitHitIn(*hitThread, tail, platform::currentTimeZone()) : std::nullopt;
    if (hit) {
        state.failedAt = hit->failedAt;
        state.resetsAt = hit->resetsAt;
        // Whole seconds only: a stop at 1700000000.9 gives "legacy:1700000000".
        state.failureID =
            "legacy:" + text::decimal(static_cast<std::int64_t>(std::trunc(hit->failedAt.unixSeconds())));
    }

    RolloutTurnWalk walk(state, hit.has_value());
    for (std::size_t index = 0; index < tail.size(); ++index) {
        const std::string_view line = tail[index];
        // Skipped before parsing, so only a line with a marker can fail the read.
        if (!hasLineMarker(line))
            continue;
        const auto record = rollout::parsedObject(line);
        if (!record) {
            // The top of the tail may be the cut end of a longer record; anywhere else the file is
            // damaged or being rewritten.
            if (index == 0)
                continue;
            throw Failure::unreadable(rollout);
        }
        if (const Json* payload = rollout::objectMember(*record, "payload"))
            walk.record(*record, *payload);
    }
    // Fields filled in earlier stay, so an unknown state can still carry a usage-limit stop.
    if (!walk.evidence()) {
        state.known = false;
        state.issue = std::string(noTurnEvidence);
    }
    return state;
}

CodexThreadState CodexSessionLogs::state(const fs::path& rollout) {
    return rolloutState(rollout, CodexConversationOrigin::isUserConversation);
}

CodexThreadState CodexSessionLogs::reconnectState(const fs::path& rollout, std::string_view thread) {
    const Json header = firstRecord(rollout);
    const Json* session = header.is_object() && rollout::textMemberIs(header, "type", "session_meta")
                              ? rollout::objectMember(header, "payload")
                              : nullptr;
    // rolloutState accepts any record type and id it can use, so a file of another thread has to
    // be stopped here.
    if (!session || !rollout::textMemberIs(*session, "id", thread))
        throw Failure::unreadable(rollout);
    return state(rollout);
}

CodexThreadState CodexSessionLogs::stateForDesktopReconnect(std::string_view thread) const {
    return reconnectState(rolloutURL(thread), thread);
}

} // namespace corvane
