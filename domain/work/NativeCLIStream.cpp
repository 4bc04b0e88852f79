/*
 * Folds an agent's line-by-line JSON events into one NativeCLIStream value and extracts the report
 * block from an answer text. Each line passes through apply, which chooses the Codex or Claude
 * Code rules by the product fixed at construction. Both sets of rules write the same state: a
 * later event replaces the answer and the outcome, while the conversation id may only be repeated.
 * parse feeds complete lines to line and the remainder to result. The report functions work on the
 * answer alone and do not touch the fold.
 */
#include "domain/work/NativeCLIStream.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

constexpr std::string_view opening = "[CORVANE-RESULT]";
constexpr std::string_view closing = "[/CORVANE-RESULT]";

[[noreturn]] void invalidStream() {
    throw DataFault(DataFault::invalid);
}

// Gives null both for a missing member and for one that is not a string, so callers treat the two
// alike. The pointer refers into `object` and is valid only as long as that event lives.
const std::string* stringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Records the conversation id; a second, different one makes the stream invalid.
void recordConversation(NativeCLIStream& state, const std::string& id) {
    // Ids are compared as exact text, so one UUID in two letter cases counts as two conversations.
    if (state.nativeConversationID && *state.nativeConversationID != id)
        invalidStream();
    state.nativeConversationID = id;
}

void foldCodexEvent(NativeCLIStream& state, const nlohmann::json& event, const std::string& type) {
    if (type == "thread.started") {
        // A thread id that is no UUID is not the agent's conversation: skipped.
        if (const std::string* id = stringMember(event, "thread_id"); id && Uuid::parse(*id))
            recordConversation(state, *id);
    } else if (type == "turn.started") {
        state.started = true;
    } else if (type == "item.completed") {
        const auto item = event.find("item");
        if (item == event.end() || !item->is_object())
            return;
        const std::string* itemType = stringMember(*item, "type");
        if (!itemType || *itemType != "agent_message")
            return;
        const std::string* text = stringMember(*item, "text");
        // A message without text clears the earlier answer, so the answer kept is that of the
        // latest completed agent message and not a stale one.
        state.finalText = text ? std::optional<std::string>(*text) : std::nullopt;
    } else if (type == "turn.completed") {
        state.terminal = CodexWorkState::Phase::completed;
    } else if (type == "turn.failed") {
        state.terminal = CodexWorkState::Phase::failed;
    }
}

void foldClaudeEvent(NativeCLIStream& state, const nlohmann::json& event, const std::string* type) {
    // Every event may name the session; a session id that is no UUID makes the stream invalid.
    if (const std::string* session = stringMember(event, "session_id")) {
        if (!Uuid::parse(*session))
            invalidStream();
        recordConversation(state, *session);
    }
    // The session was recorded above, so an event without a type still contributes its
    // conversation id.
    if (!type)
        return;
    if (*type == "assistant") {
        state.started = true;
    } else if (*type == "result") {
        const std::string* result = stringMember(event, "result");
        state.finalText = result ? std::optional<std::string>(*result) : std::nullopt;
        const std::string* subtype = stringMember(event, "subtype");
        const auto isError = event.find("is_error");
        // Success needs both signs: subtype "success" and a boolean is_error that is false. A
        // result with subtype "success" but no is_error is recorded as failed.
        const bool succeeded = subtype && *subtype == "success" && isError != event.end() &&
                               isError->is_boolean() && !isError->get<bool>();
        state.terminal = succeeded ? CodexWorkState::Phase::completed : CodexWorkState::Phase::failed;
    }
}

} // namespace

NativeCLIStreamFold::NativeCLIStreamFold(AgentProduct product)
    : product_(product) {
    if (product != AgentProduct::codex && product != AgentProduct::claudeCode)
        invalidStream();
}

bool NativeCLIStreamFold::apply(NativeCLIStream& state, std::string_view text) const {
    // With exceptions off, malformed text yields a discarded value, which is not an object. Broken
    // JSON and a valid bare array or number therefore both return false below.
    const nlohmann::json event = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!event.is_object())
        return false;
    const std::string* type = stringMember(event, "type");
    if (product_ == AgentProduct::codex) {
        if (type)
            foldCodexEvent(state, event, *type);
    } else {
        foldClaudeEvent(state, event, type);
    }
    // True says only that the line was a JSON object; event types the fold does not know are
    // accepted too.
    return true;
}

void NativeCLIStreamFold::line(std::string_view text) {
    if (!text.empty() && !apply(state_, text))
        invalidStream();
}

NativeCLIStream NativeCLIStreamFold::result(std::string_view unfinished,
                                            const std::optional<std::string>& expected) const {
    // Working on a copy keeps the unfinished line out of state_, so the caller can pass the same
    // line to line() once its remaining bytes have arrived.
    NativeCLIStream state = state_;
    // An unfinished line that does not parse yet is still being written: the stream ends before it.
    if (!unfinished.empty())
        (void)apply(state, unfinished);
    // A missing id on either side passes, since the stream may end before the event that names the
    // conversation.
    if (expected && state.nativeConversationID && *state.nativeConversationID != *expected)
        invalidStream();
    return state;
}

NativeCLIStream NativeCLIStream::parse(std::string_view bytes, AgentProduct product,
                                       const std::optional<std::string>& expected) {
    if (bytes.size() > maximumBytes)
        invalidStream();
    NativeCLIStreamFold fold(product);
    std::size_t start = 0;
    // For the bytes {}, a line feed and {"a", the loop folds {} and moves start to 3, leaving {"a"
    // for result. When the bytes end with a line feed, start equals their size and substr gives an
    // empty view, which result ignores.
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', start)) {
        fold.line(bytes.substr(start, end - start));
        start = end + 1;
    }
    return fold.result(bytes.substr(start), expected);
}

std::optional<WorkReport> NativeCLIStream::reportEnvelope(std::string_view answer, const Uuid& runID,
                                                          const ConversationRef& thread) {
    const auto start = answer.find(opening);
    if (start == std::string_view::npos)
        return std::nullopt;
    // The closing marker is searched from here, so one standing before the opening marker is
    // ignored. In ok [CORVANE-RESULT]{}[/CORVANE-RESULT] the opening is at 3, the body starts at
    // 19 and ends at 21, giving a block of 2 bytes.
    const auto bodyStart = start + opening.size();
    // A block is only there once it is closed; a second opening marker then makes it ambiguous,
    // wherever that marker stands.
    const auto end = answer.find(closing, bodyStart);
    if (end == std::string_view::npos)
        return std::nullopt;
    if (answer.find(opening, bodyStart) != std::string_view::npos)
        throw DataFault(DataFault::invalid);
    const std::string_view block = answer.substr(bodyStart, end - bodyStart);
    // Checked before decoding, so an oversized block is never parsed.
    if (block.size() > maximumReportBytes)
        throw DataFault(DataFault::tooLarge);
    WorkReport report = json::decodeText<WorkReport>(block);
    if (report.runID != runID || report.thread != thread)
        throw DataFault(DataFault::invalid);
    return report;
}

std::optional<WorkReport> NativeCLIStream::finalReport(std::string_view answer, const Uuid& runID,
                                                       const ConversationRef& thread) {
    auto report = reportEnvelope(answer, runID, thread);
    // An answer without a report is passed on as nothing; only a report that is present and not
    // final throws.
    if (report && !report->final)
        throw DataFault(DataFault::invalid);
    return report;
}

} // namespace corvane
