/*
 * Folds rollout records, offered in file order, into the state object that the caller owns. A
 * task_started event opens a turn, later messages and answers are credited to it, and a matching
 * task_complete sets its phase and finish time. The turn's id, root and start stay in members
 * between calls, also after completion, until the next start replaces them. Records offered out of
 * order would therefore be credited to the wrong turn.
 */
#include "domain/codex/RolloutTurnWalk.hpp"

#include "domain/agent/CodexWorkState.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>

namespace corvane {

using rollout::Json;

namespace {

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
        // The first element is told by its address, not its value, so two equal texts "a" and "a"
        // still give "a\na".
        if (&text != &texts.front())
            result += '\n';
        result += text;
    }
    return result;
}

std::string phaseText(CodexWorkState::Phase phase) {
    return std::string(enumText(phase));
}

} // namespace

void RolloutTurnWalk::record(const Json& record, const Json& payload) {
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

void RolloutTurnWalk::responseItem(const Json& payload) {
    // Until a turn is known, messages are dropped, because there is no id to credit them to.
    if (!rollout::textMemberIs(payload, "type", "message") || !turn_)
        return;
    const Json* content = rollout::member(payload, "content");
    // One entry that is not an object discards the whole message, although messageTexts alone
    // would only pass over it. An empty array passes this test and gives an empty text.
    if (!content || !content->is_array() ||
        !std::ranges::all_of(*content, [](const Json& entry) { return entry.is_object(); })) {
        return;
    }
    std::string text = joined(messageTexts(*content));
    if (rollout::textMemberIs(payload, "role", "user")) {
        userMessage(std::move(text));
    } else if (rollout::textMemberIs(payload, "role", "assistant") &&
               rollout::textMemberIs(payload, "phase", "final_answer")) {
        // A later final answer in the same turn replaces an earlier one.
        state_.finalResponse = std::move(text);
    }
}

void RolloutTurnWalk::taskStarted(const Json& record, const Json& payload) {
    const std::optional<Date> start = eventTime(record, payload, "started_at");
    std::optional<std::string> turn = optionalText(rollout::textMember(payload, "turn_id"));
    if (!turn && start) {
        // A stable id for a turn that Codex logged without one; the shortest round-trip text
        // keeps it equal across reads ("log:1757080800.0").
        turn = "log:" + text::shortestDecimal(start->unixSeconds());
    }
    // With neither an id nor a time this clears the turn, so messages are dropped until a
    // completion is adopted or another start gives an id.
    turn_ = turn;
    root_ = optionalText(rollout::textMember(payload, "root_turn_id"));
    // A turn without a root counts as its own root, so a completion that names the turn's id as
    // root still matches.
    if (!root_)
        root_ = turn;
    start_ = start;
    state_.latestTurn = turn;
    state_.latestTurnStartedAt = start;
    // The finish time and the answer belong to the turn before and must go. The messages stay, as
    // each carries its own turn id.
    state_.latestTurnFinishedAt.reset();
    state_.phase = phaseText(CodexWorkState::Phase::running);
    state_.finalResponse.reset();
    evidence_ = true;
}

void RolloutTurnWalk::taskComplete(const Json& record, const Json& payload) {
    // Set before the checks below, so even a completion that they turn away counts as evidence.
    evidence_ = true;
    const std::string* turn = rollout::textMember(payload, "turn_id");
    const std::string* root = rollout::textMember(payload, "root_turn_id");
    if (!turn_) {
        // A turn whose start lies before the tail: adopted only when it names itself plainly.
        if (!turn || !Uuid::parse(*turn) || (root && *root != *turn))
            return;
        // start_ is empty here: a start that gave a time would also have given the turn an id, and
        // turn_ would be set.
        turn_ = *turn;
        root_ = *turn;
        state_.latestTurn = *turn;
    } else if (turn && *turn != *turn_) {
        return;
    }
    if (root && (!root_ || *root != *root_))
        return;
    const Json* error = rollout::member(payload, "error");
    // A missing error and a null one both mean completed; any other value, even an empty object,
    // means failed.
    state_.phase = phaseText(!error || error->is_null() ? CodexWorkState::Phase::completed
                                                        : CodexWorkState::Phase::failed);
    state_.latestTurnFinishedAt = eventTime(record, payload, "completed_at");
    // This text wins over a final_answer message seen earlier; without it, that answer stays.
    if (const std::string* answer = rollout::textMember(payload, "last_agent_message"))
        state_.finalResponse = *answer;
}

void RolloutTurnWalk::userMessage(std::string text) {
    if (turn_)
        state_.messages.push_back(
            CodexObservedMessage{.turn = *turn_, .text = std::move(text), .startedAt = start_});
}

std::vector<std::string> RolloutTurnWalk::messageTexts(const Json& entries) {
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
