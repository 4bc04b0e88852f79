#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <string>

namespace corvane {

// The text a command names a chat by: a conversation key, or, where the command allows it, a
// chat's name. It is read once, where the command is decoded, and kept byte for byte, so a command
// is written back exactly as it came; when the text is a key, its reference comes with it. Whether
// a text that is no key is refused, looked up as a name or matched against stored records is the
// receiving procedure's choice.
class ChatDesignation {
public:
    ChatDesignation() = default;
    explicit ChatDesignation(std::string text);
    // The designation by a reference's key.
    explicit ChatDesignation(const ConversationRef& reference);

    // The text exactly as given, as a procedure that lets a command name a chat by its name reads
    // it (empty when nothing was given).
    const std::string& name() const { return text_; }
    // The conversation the text names when it is a key (ConversationRef::parse); nothing otherwise.
    const std::optional<ConversationRef>& reference() const { return reference_; }
    // The conversation a stored record with this text names (ConversationRef::fromStoredText): the
    // key's reference, or for a text that is no key the Codex conversation named by that text, so
    // that a command names exactly the stored record whose text it repeats.
    ConversationRef storedThread() const;
    // The designation by the text without its surrounding white space, read again.
    ChatDesignation trimmed() const;

    // Two designations are one when their texts are the same bytes.
    friend bool operator==(const ChatDesignation& a, const ChatDesignation& b) { return a.text_ == b.text_; }

private:
    friend struct json::Codec<ChatDesignation>;

    std::string text_;
    std::optional<ConversationRef> reference_;
};

namespace json {
// The text as given; any text decodes.
template <>
struct Codec<ChatDesignation> {
    static Json encode(const ChatDesignation& value, const Context& context);
    static ChatDesignation decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
