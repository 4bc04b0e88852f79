/*
 * Keeps the text a command names a chat by together with the reference parsed from it, so later
 * readers need not parse again.
 */
#include "domain/agent/ChatDesignation.hpp"

#include "domain/json/Codec.hpp"
#include "domain/text/Text.hpp"

#include <utility>

namespace corvane {

// Parsing reads the member, not the moved-from parameter; this relies on text_ being declared
// before reference_.
ChatDesignation::ChatDesignation(std::string text)
    : text_(std::move(text))
    , reference_(ConversationRef::parse(text_)) {}

// A reference read from stored text that is no key keeps its text but yields no reference, just as
// parsing that text would.
ChatDesignation::ChatDesignation(const ConversationRef& reference)
    : text_(reference.key())
    , reference_(reference.isKey() ? std::optional(reference) : std::nullopt) {}

ConversationRef ChatDesignation::storedThread() const {
    return reference_ ? *reference_ : ConversationRef::fromStoredText(text_);
}

ChatDesignation ChatDesignation::trimmed() const {
    return ChatDesignation(text::trimmed(text_));
}

namespace json {

Json Codec<ChatDesignation>::encode(const ChatDesignation& value, const Context&) {
    return value.text_;
}

ChatDesignation Codec<ChatDesignation>::decode(const Json& value, const Context& context) {
    return ChatDesignation(requireString(value, context));
}

} // namespace json
} // namespace corvane
