/*
 * Folds a run's JSON lines into one observation that fills up as they arrive.
 * CursorStreamObservation::parse cuts a whole buffer at its line feeds and hands the pieces to a
 * CursorStreamReader, which can also be fed directly, one line at a time and in stream order. A
 * later request id replaces an earlier one, while a result may come only once.
 */
#include "domain/cursor/CursorStreamObservation.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/JsonTextMember.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::array<std::string_view, 4> usageLimitCodes{
    "USAGE_LIMIT_EXCEEDED", "ERROR_USAGE_LIMIT_EXCEEDED", "PRO_USER_USAGE_LIMIT", "FREE_USER_USAGE_LIMIT"};

// Gives the same empty result for text that does not parse and for a value that is no object; the
// caller then decides by the line feed whether that is a fault.
std::optional<json::Json> objectOf(std::string_view line) {
    try {
        json::Json value = json::parse(line);
        if (value.is_object())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

bool CursorStreamObservation::isUsageFailure(std::string_view code) {
    return std::ranges::find(usageLimitCodes, code) != usageLimitCodes.end();
}

CursorStreamReader::CursorStreamReader(std::string_view conversation)
    : conversation_(text::lowercased(conversation)) {}

bool CursorStreamReader::line(std::string_view text, bool terminated) {
    if (text.empty())
        return true;
    // Checked before parsing, so an oversized line never reaches the parser; a line of exactly
    // 1,048,576 bytes still passes.
    if (text.size() > cursorStreamLineLimit)
        throw DataFault(DataFault::tooLarge);
    const auto event = objectOf(text);
    if (!event) {
        // Only a tail that does not parse is put off: a last line that is already a whole object
        // is folded even without its line feed.
        if (!terminated)
            return false;
        throw DataFault(DataFault::invalid);
    }
    // A line without a session id is accepted but confirms nothing. The check comes before the
    // other fields, so a line naming another chat changes nothing in the observation.
    if (const auto session = textMember(*event, "session_id")) {
        if (text::lowercased(*session) != conversation_)
            throw DataFault(DataFault::invalid);
        observation_.identityConfirmed = true;
    }
    if (auto request = textMember(*event, "request_id"))
        observation_.generationID = std::move(request);
    const auto type = textMember(*event, "type");
    if (type == "assistant") {
        observation_.executionSeen = true;
    } else if (type == "result") {
        if (resultSeen_)
            throw Refusal::invalid("Cursor produced multiple terminal turns");
        resultSeen_ = true;
        const auto failed = event->find("is_error");
        const bool isError = failed != event->end() && failed->is_boolean() && failed->get<bool>();
        // Completion needs both signs: "success" with is_error true counts as failed, and so does
        // a missing subtype.
        observation_.terminal = textMember(*event, "subtype") == "success" && !isError
                                    ? CodexWorkState::Phase::completed
                                    : CodexWorkState::Phase::failed;
        observation_.finalText = textMember(*event, "result");
        if (auto code = textMember(*event, "error_code");
            code && CursorStreamObservation::isUsageFailure(*code))
            observation_.usageFailureCode = std::move(code);
    }
    return true;
}

CursorStreamObservation CursorStreamObservation::parse(std::string_view bytes,
                                                       std::string_view conversation) {
    CursorStreamReader reader(conversation);
    while (!bytes.empty()) {
        // Without a line feed, end is npos and substr takes all that is left: "{}\n{" gives "{}"
        // as terminated, then "{" as unterminated, which stops the loop.
        const auto end = bytes.find('\n');
        const bool terminated = end != std::string_view::npos;
        if (!reader.line(bytes.substr(0, end), terminated))
            break;
        bytes.remove_prefix(terminated ? end + 1 : bytes.size());
    }
    return reader.observation();
}

} // namespace corvane
