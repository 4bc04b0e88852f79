#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <optional>
#include <string>

namespace corvane {

// Reads the app-server's conversation answers into a CodexThreadState: the "thread/read" result
// (its "thread" object), the newest turns of "thread/turns/list" and the pages of a turn's
// "thread/items/list". Times are seconds since 1970.
namespace CodexThreadAnswers {

// The phase text of a turn's "status": "inProgress" is "running"; "completed", "failed" and
// "interrupted" are themselves; anything else is "unknown".
std::string turnPhase(const json::Json& turn);

// The "data" array of a page. Throws DataFault (invalid) when the page is no object with one.
const json::Json& pageData(const JSONValue& page);

// The "thread" object of a "thread/read" answer for the conversation `id`. Throws
// Refusal (unavailable) "This session is not a supported local Codex/Work thread"
// for a conversation that is not the user's (CodexConversationOrigin.hpp), and "Codex returned a different
// thread identity" for one answered under another id.
const json::Json& supportedThread(const std::string& id, const JSONValue& readAnswer);

// The conversation `id` as its supportedThread() object and its newest turns (newest first) show
// it: product, workspace, name (`name` when given, else the conversation's), latest turn with its
// times and phase ("idle" without turns), and a usage-limit stop of the newest turn with the reset
// time that its message names in `zone`, plus a minute.
CodexThreadState threadState(const ConversationRef& id, const std::optional<std::string>& name,
                             const json::Json& thread, const json::Json& turns, const text::TimeZone& zone);

// Adds what one page of the turn's items shows to the state: each user message (its content's
// texts joined with a line feed) and, in the latest turn, the final answer (the last one wins).
// A wrapped element ({"item": …, "turnId": …}) must name this turn; otherwise throws DataFault
// (invalid), as for a page without a "data" array.
void addItems(CodexThreadState& state, const std::string& turnID, const json::Json& turn,
              const JSONValue& page);

} // namespace CodexThreadAnswers
} // namespace corvane
