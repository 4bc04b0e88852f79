/*
 * Derives the state of a conversation's latest turn from its session log. The first line gives the
 * id, the workspace and whether the conversation is accepted at all; only then are the lines of
 * the tail read, for a usage limit hit and for turn events. TurnWalk takes those lines oldest
 * first and writes straight into the CodexThreadState, so a later turn replaces the phase, times
 * and answer of an earlier one while messages pile up. An unusable header or a damaged relevant
 * line throws, whereas an unsupported origin or missing evidence returns a state that is not known
 * and says why.
 */
#include "domain/agent/CodexWorkState.hpp"
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/codex/UsageLimitWalk.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/NumberText.hpp"
#include "networking/codex/CodexSessionLogs.hpp"
#include "platform/locale/CurrentTimeZone.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace fs = std::filesystem;
using rollout::Json;

namespace {

// Sought in the raw line, quotes included, so that lines of no interest are never parsed. "role"
// lets the messages of response items through. A marker found by chance costs only a parse, since
// TurnWalk checks the types itself, but an event kind added there without its marker here would be
// skipped in silence.
constexpr std::array<std::string_view, 4> lineMarkers{"\"task_started\"", "\"task_complete\"",
                                                      "\"user_message\"", "\"role\""};
constexpr std::string_view noTurnEvidence =
    "Compatibility history has no complete turn evidence; waiting for a supported status source";

bool hasLineMarker(std::string_view line) {
    return std::ranges::any_of(lineMarkers,
                               [line](std::string_view marker) { return rollout::contains(line, marker); });
}

std::optional<std::string> optionalText(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A time that a payload gives as seconds since 1970, or else the record's own timestamp.
std::optional<Date> eventTime(const Json& record, const Json& payload, std::string_view key) {
    if (const auto seconds = rollout::numberMember(payload, key))
        return rollout::unixDate(*seconds);
    return rollout::recordTime(record);
}

std::string joined(const std::vector<std::string>& texts) {
    std::string result;
    for (const std::string& text : texts) {
        // Compares addresses, not texts, so a later entry equal to the first still gets its
        // separator; the loop must therefore go by reference.
        if (&text != &texts.front())
            result += '\n';
        result += text;
    }
    return result;
}

// The first record, parsed; a missing line is unreadable, a line that is not JSON throws the JSON
// layer's error.
Json firstRecord(const fs::path& rollout) {
    // The result may be any JSON value, so callers check that it is an object before looking for
    // members.
    const auto line = CodexSessionLogs::firstLine(rollout);
    if (!line)
        throw CodexSessionLogs::Failure::unreadable(rollout);
    return json::parse(*line);
}

// The walk over a rollout's tail, first line to last, that builds the state of its latest turn.
class TurnWalk {
public:
    // Keeps a reference to the state, which must outlive the walk. Evidence starts as true when a
    // usage limit hit was found, which then suffices without any turn event.
    TurnWalk(CodexThreadState& state, bool evidence)
        : state_(state)
        , evidence_(evidence) {}

    bool evidence() const { return evidence_; }

    // User messages are accepted in two forms, as response items and as events, and nothing here
    // removes duplicates: a text logged in both forms is added twice.
    void record(const Json& record, const Json& payload) {
        const std::string* type = rollout::textMember(record, "type");
        if (!type)
            return;
        if (*type == "response_item") {
            responseItem(payload);
        } else if (*type == "event_msg") {
            const std::string* kind = rollout::textMember(payload, "type");
            if (!kind)
                return;
            if (*kind == "task_started") {
                taskStarted(record, payload);
            } else if (*kind == "task_complete") {
                taskComplete(record, payload);
            } else if (*kind == "user_message") {
                if (const std::string* message = rollout::textMember(payload, "message"))
                    userMessage(*message);
            }
        }
    }

private:
    void responseItem(const Json& payload) {
        if (!rollout::textMemberIs(payload, "type", "message") || !turn_)
            return;
        const Json* content = rollout::member(payload, "content");
        // One entry that is not an object drops the whole message instead of leaving a text with a
        // gap.
        if (!content || !content->is_array() ||
            !std::ranges::all_of(*content, [](const Json& entry) { return entry.is_object(); })) {
            return;
        }
        std::string text = joined(CodexSessionLogs::messageTexts(*content));
        if (rollout::textMemberIs(payload, "role", "user")) {
            userMessage(std::move(text));
        } else if (rollout::textMemberIs(payload, "role", "assistant") &&
                   rollout::textMemberIs(payload, "phase", "final_answer")) {
            state_.finalResponse = std::move(text);
        }
    }

    void taskStarted(const Json& record, const Json& payload) {
        const std::optional<Date> start = eventTime(record, payload, "started_at");
        std::optional<std::string> turn = optionalText(rollout::textMember(payload, "turn_id"));
        if (!turn && start) {
            // A stable id for a turn that Codex logged without one; the shortest round-trip text
            // keeps it equal across reads ("log:1757080800.0").
            turn = "log:" + text::shortestDecimal(start->unixSeconds());
        }
        // With neither an id nor a time this is empty, and messages are then dropped until another
        // start or an adopted completion names a turn.
        turn_ = turn;
        root_ = optionalText(rollout::textMember(payload, "root_turn_id"));
        // Without a root of its own the turn counts as its own root, which taskComplete compares
        // with.
        if (!root_)
            root_ = turn;
        start_ = start;
        state_.latestTurn = turn;
        state_.latestTurnStartedAt = start;
        // What the previous turn left must go, or a running turn would show an old finish time and
        // answer. The messages stay, each tagged with its own turn.
        state_.latestTurnFinishedAt.reset();
        state_.phase = phaseText(CodexWorkState::Phase::running);
        state_.finalResponse.reset();
        evidence_ = true;
    }

    void taskComplete(const Json& record, const Json& payload) {
        // Set before the checks below, so even a completion that they turn away counts as
        // evidence.
        evidence_ = true;
        const std::string* turn = rollout::textMember(payload, "turn_id");
        const std::string* root = rollout::textMember(payload, "root_turn_id");
        if (!turn_) {
            // A turn whose start lies before the tail: adopted only when it names itself plainly.
            if (!turn || !Uuid::parse(*turn) || (root && *root != *turn))
                return;
            turn_ = *turn;
            root_ = *turn;
            state_.latestTurn = *turn;
        } else if (turn && *turn != *turn_) {
            // A completion naming another turn leaves the current one running; one that names no
            // turn is taken to be for the current one.
            return;
        }
        // A start with turn A and root R is completed by A with root R or with no root, but not by
        // A with root B.
        if (root && (!root_ || *root != *root_))
            return;
        const Json* error = rollout::member(payload, "error");
        // An absent or null error means completed; any other value, even an empty object, means
        // failed.
        state_.phase = phaseText(!error || error->is_null() ? CodexWorkState::Phase::completed
                                                            : CodexWorkState::Phase::failed);
        state_.latestTurnFinishedAt = eventTime(record, payload, "completed_at");
        // Replaces a final answer gathered from response items; when it is absent, that answer
        // stays.
        if (const std::string* answer = rollout::textMember(payload, "last_agent_message"))
            state_.finalResponse = *answer;
    }

    void userMessage(std::string text) {
        if (turn_)
            state_.messages.push_back(
                CodexObservedMessage{.turn = *turn_, .text = std::move(text), .startedAt = start_});
    }

    static std::string phaseText(CodexWorkState::Phase phase) { return std::string(enumText(phase)); }

    CodexThreadState& state_;
    bool evidence_;
    std::optional<std::string> turn_;
    std::optional<std::string> root_;
    std::optional<Date> start_;
};

} // namespace

CodexThreadState CodexSessionLogs::rolloutState(const fs::path& rollout, SessionFilter accepts) {
    const Json header = firstRecord(rollout);
    // The pointers taken from here on lead into `header`, which must stay alive and unchanged
    // while they are used.
    const Json* session = header.is_object() ? rollout::objectMember(header, "payload") : nullptr;
    const std::string* id = session ? rollout::textMember(*session, "id") : nullptr;
    if (!id)
        throw Failure::unreadable(rollout);

    CodexThreadState state{.id = *id};
    // Compares whole path components, so a folder whose name merely contains this text does not
    // count.
    state.archived =
        std::ranges::any_of(rollout, [](const fs::path& part) { return part == "archived_sessions"; });
    state.workspace = optionalText(rollout::textMember(*session, "cwd"));
    // Returns before the tail is read, so the state carries only the id, the archived flag, the
    // workspace and the issue.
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
        // Whole seconds keep the id free of fractions: a failure at 1757080800.9 gives
        // "legacy:1757080800", as does any other within that second.
        state.failureID =
            "legacy:" + text::decimal(static_cast<std::int64_t>(std::trunc(hit->failedAt.unixSeconds())));
    }

    TurnWalk walk(state, hit.has_value());
    for (std::size_t index = 0; index < tail.size(); ++index) {
        const std::string_view line = tail[index];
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
    if (!walk.evidence()) {
        state.known = false;
        state.issue = std::string(noTurnEvidence);
    }
    return state;
}

CodexThreadState CodexSessionLogs::state(const fs::path& rollout) {
    return rolloutState(rollout, CodexConversationOrigin::isUserConversation);
}

// Stricter than state(): the header must be a "session_meta" record carrying exactly this id, so
// the log of another conversation is refused rather than reported as this one's.
CodexThreadState CodexSessionLogs::reconnectState(const fs::path& rollout, std::string_view thread) {
    const Json header = firstRecord(rollout);
    const Json* session = header.is_object() && rollout::textMemberIs(header, "type", "session_meta")
                              ? rollout::objectMember(header, "payload")
                              : nullptr;
    if (!session || !rollout::textMemberIs(*session, "id", thread))
        throw Failure::unreadable(rollout);
    return state(rollout);
}

CodexThreadState CodexSessionLogs::stateForDesktopReconnect(std::string_view thread) const {
    return reconnectState(rolloutURL(thread), thread);
}

// Keeps the order and skips entries of other types or without text: an "input_text" of "a", an
// image and an "output_text" of "b" give "a" and "b". Anything but an array gives an empty list.
std::vector<std::string> CodexSessionLogs::messageTexts(const Json& entries) {
    std::vector<std::string> texts;
    if (!entries.is_array())
        return texts;
    for (const Json& entry : entries) {
        if (!entry.is_object())
            continue;
        const std::string* type = rollout::textMember(entry, "type");
        const std::string* text = rollout::textMember(entry, "text");
        if (type && (*type == "input_text" || *type == "output_text") && text)
            texts.push_back(*text);
    }
    return texts;
}

} // namespace corvane
