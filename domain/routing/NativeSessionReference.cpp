/*
 * Writes a native session reference as one text key and reads it back through `ConversationRef`,
 * so both must agree on the key's layout.
 */
#include "domain/routing/NativeSessionReference.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {
namespace {
constexpr std::string_view keyPrefix = "agent";
} // namespace

std::string NativeSessionReference::key() const {
    // The result reads agent:<product>:<surface>:<account id>:<reservation id>, with both ids in
    // lower case.
    std::string key(keyPrefix);
    key += ':';
    key += enumText(product);
    key += ':';
    key += enumText(surface);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    key += reservationID.lowercaseText();
    return key;
}

std::optional<NativeSessionReference> NativeSessionReference::parse(std::string_view text) {
    return ConversationRef::parse(text).nativeSession();
}

} // namespace corvane
