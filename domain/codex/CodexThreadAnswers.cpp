/*
 * Turns the app-server's answers about one conversation into a CodexThreadState. supportedThread()
 * and pageData() check an answer and return references into it, so the answer must outlive their
 * use. threadState() builds the state from the thread and its newest turn, and addItems() then
 * adds messages and the final answer page by page. That order matters, because addItems() compares
 * its turn with the latestTurn set before. Unfit answers throw, whereas missing optional members
 * merely leave fields empty.
 */
#include "domain/codex/CodexThreadAnswers.hpp"

#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/codex/UsageLimitWalk.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"

namespace corvane::CodexThreadAnswers {

using json::Json;

namespace {

// A reset named in a usage-limit message is the minute it names; the limit lifts within it.
constexpr double resetMargin = 60;

std::optional<std::string> text(const Json& object, std::string_view key) {
    const std::string* found = object.is_object() ? rollout::textMember(object, key) : nullptr;
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<Date> unixTime(const Json& object, std::string_view key) {
    const auto seconds = object.is_object() ? rollout::numberMember(object, key) : std::nullopt;
    return seconds ? std::optional<Date>(Date::fromUnixSeconds(*seconds)) : std::nullopt;
}

bool isUsageLimitFailure(const Json& turn) {
    if (!turn.is_object() || !rollout::textMemberIs(turn, "status", "failed"))
        return false;
    const Json* error = rollout::objectMember(turn, "error");
    return error && rollout::textMemberIs(*error, "codexErrorInfo", "usageLimitExceeded");
}

// Expects a turn that isUsageLimitFailure() has accepted; the "error" object is dereferenced below
// without another check.
void addUsageLimitFailure(CodexThreadState& state, const Json& turn, const text::TimeZone& zone) {
    state.failureID = text(turn, "id");
    state.failedAt = unixTime(turn, "completedAt");
    // Without a completion time the state is marked as not known and the reason recorded, but the
    // reset time is still looked for.
    if (!state.failedAt) {
        state.known = false;
        state.issue =
            "Usage-limit failure has no completion time; legacy identity cannot be reconciled safely";
    }
    const std::optional<std::string> message = text(*rollout::objectMember(turn, "error"), "message");
    // A message that names 14:30 gives a reset at 14:31. When no time can be read from it,
    // resetsAt is left as it was.
    if (const auto retry = rollout::retryTime(message, zone, state.failedAt))
        state.resetsAt = retry->advanced(resetMargin);
}

std::string messageText(const Json& item) {
    const Json* content = rollout::member(item, "content");
    std::string joined;
    if (!content || !content->is_array())
        return joined;
    // A flag instead of a test for empty text, so that an empty first piece still gets its
    // separator: "" and "a" join to "\na". Entries without text are skipped and add no line feed.
    bool first = true;
    for (const Json& entry : *content) {
        const std::optional<std::string> piece = text(entry, "text");
        if (!piece)
            continue;
        if (!first)
            joined += '\n';
        joined += *piece;
        first = false;
    }
    return joined;
}

} // namespace

std::string turnPhase(const Json& turn) {
    const std::optional<std::string> status = text(turn, "status");
    // A missing status is an empty optional, which equals none of these words and so ends as
    // "unknown".
    if (status == "inProgress")
        return "running";
    if (status == "completed" || status == "failed" || status == "interrupted")
        return *status;
    return "unknown";
}

const Json& pageData(const JSONValue& page) {
    const Json& answer = page.json();
    const Json* data = answer.is_object() ? rollout::member(answer, "data") : nullptr;
    if (!data || !data->is_array())
        throw DataFault(DataFault::invalid);
    return *data;
}

const Json& supportedThread(const std::string& id, const JSONValue& readAnswer) {
    const Json& answer = readAnswer.json();
    const Json* thread = answer.is_object() ? rollout::member(answer, "thread") : nullptr;
    if (!thread || !CodexConversationOrigin::isUserConversation(*thread))
        throw Refusal::unavailable("This session is not a supported local Codex/Work thread");
    // Only a differing id is refused; an answer that carries no id passes.
    if (const auto answeredID = text(*thread, "id"); answeredID && *answeredID != id)
        throw Refusal::unavailable("Codex returned a different thread identity");
    return *thread;
}

CodexThreadState threadState(const ConversationRef& id, const std::optional<std::string>& name,
                             const Json& thread, const Json& turns, const text::TimeZone& zone) {
    CodexThreadState state{.id = id};
    // A thread whose product cannot be told counts as codex.
    state.product = CodexConversationOrigin::product(thread).value_or(AgentProduct::codex);
    state.observationSource = "nativeService";
    state.workspace = text(thread, "cwd");
    state.name = name ? name : text(thread, "name");
    if (turns.empty()) {
        state.phase = "idle";
        return state;
    }
    // The front element is taken as the newest without comparing times, so the caller must pass
    // the turns newest first.
    const Json& newest = turns.front();
    state.latestTurn = text(newest, "id");
    state.latestTurnStartedAt = unixTime(newest, "startedAt");
    state.latestTurnFinishedAt = unixTime(newest, "completedAt");
    state.phase = turnPhase(newest);
    if (isUsageLimitFailure(newest))
        addUsageLimitFailure(state, newest, zone);
    return state;
}

void addItems(CodexThreadState& state, const std::string& turnID, const Json& turn, const JSONValue& page) {
    for (const Json& element : pageData(page)) {
        // An element may be the item itself or a wrapper around it. One whose "item" is absent or
        // null is treated as the item, and its "turnId" is not checked.
        const Json* item = &element;
        if (const Json* wrapped = element.is_object() ? rollout::member(element, "item") : nullptr;
            wrapped && !wrapped->is_null()) {
            // Messages are added as the loop goes, so a throw here leaves those from earlier
            // elements of the page in the state.
            if (!rollout::textMemberIs(element, "turnId", turnID))
                throw DataFault(DataFault::invalid);
            item = wrapped;
        }
        if (!item->is_object())
            continue;
        if (rollout::textMemberIs(*item, "type", "userMessage")) {
            // The message gets the start time of its turn; no time is read from the item itself.
            state.messages.push_back(CodexObservedMessage{
                .turn = turnID, .text = messageText(*item), .startedAt = unixTime(turn, "startedAt")});
        } else if (rollout::textMemberIs(*item, "type", "agentMessage") && state.latestTurn == turnID &&
                   rollout::textMemberIs(*item, "phase", "final_answer")) {
            // Each later final answer overwrites the one before, so pages must be added in the
            // order of the items. One without text still replaces its predecessor, with an empty
            // string.
            state.finalResponse = text(*item, "text").value_or("");
        }
    }
}

} // namespace corvane::CodexThreadAnswers
