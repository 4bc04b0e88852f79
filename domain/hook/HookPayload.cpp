/*
 * Turns hook input into a HookPayload: the bytes pass the size limit, then the JSON parser, then
 * the codec, and a failure at any step throws before a payload is returned. Encoding, decoding and
 * hashing walk the same list of keys and fields.
 */
#include "domain/hook/HookPayload.hpp"

#include "domain/core/WireError.hpp"
#include "domain/hook/detail/FieldKeys.hpp"
#include "domain/json/Codec.hpp"

namespace corvane {

// Must stay above the codec and hash functions, whose templates instantiate it.
template <>
struct detail::FieldKeys<HookPayload> {
    // Record deduces to a const HookPayload for encoding and hashing, a mutable one for decoding.
    template <class Record, class Visit>
    static void forEach(Record& payload, Visit&& visit) {
        visit("hook_event_name", payload.hookEventName);
        visit("session_id", payload.sessionID);
        visit("cwd", payload.cwd);
        visit("tool_name", payload.toolName);
        visit("tool_input", payload.toolInput);
        visit("tool_use_id", payload.toolUseID);
    }
};

json::Json HookPayload::document(std::string_view bytes) {
    // Exactly 1,048,576 bytes still pass; one more throws before any parsing.
    if (bytes.size() > maximumBytes)
        throw WireError(WireError::tooLarge);
    return json::parse(bytes, parsing);
}

HookPayload HookPayload::parse(std::string_view bytes) {
    return json::decode<HookPayload>(document(bytes));
}

namespace json {

Json Codec<HookPayload>::encode(const HookPayload& value, const Context& context) {
    return detail::encodeKeyedFields(value, context);
}

HookPayload Codec<HookPayload>::decode(const Json& value, const Context& context) {
    return detail::decodeKeyedFields<HookPayload>(value, context);
}

} // namespace json
} // namespace corvane

std::size_t std::hash<corvane::HookPayload>::operator()(const corvane::HookPayload& payload) const noexcept {
    return corvane::detail::hashKeyedFields(payload);
}
