#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"

#include <optional>
#include <string>
#include <type_traits>

namespace corvane::json {

// The generic record form, except that a `ConversationRef` field (optional or not) is read with
// `ConversationRef::fromStoredText`: the work queue's targets and tasks name their chats by
// a text that every record written so far may hold, key or not. Missing, null and mistyped fields
// fail as they do in the generic form.
template <DescribedRecord T>
T decodeWithStoredThreads(const Json& value, const Context& context) {
    requireObject(value, context);
    T result{};
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
            auto& field = result.*member.pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, ConversationRef>) {
                std::string text;
                decodeField(value, member.name, text, context);
                field = ConversationRef::fromStoredText(text);
            } else if constexpr (std::is_same_v<Field, std::optional<ConversationRef>>) {
                std::optional<std::string> text;
                decodeField(value, member.name, text, context);
                field = text ? std::optional(ConversationRef::fromStoredText(*text)) : std::nullopt;
            } else {
                decodeField(value, member.name, field, context);
            }
        });
    return result;
}

} // namespace corvane::json
