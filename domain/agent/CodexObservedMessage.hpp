#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// One user message seen in a conversation.
struct CodexObservedMessage {
    std::string turn; // the turn that carries the message
    std::string text; // as the reader observed it; delivery receipts compare it with the sent text
    std::optional<Date> startedAt; // when the message's turn started

    friend bool operator==(const CodexObservedMessage&, const CodexObservedMessage&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexObservedMessage, (), (turn, text, startedAt))

} // namespace corvane
