/*
 * Reads a key by parsing it as a ConversationRef and keeping only a native session; anything else
 * gives none.
 */
#include "domain/agent/NativeSessionReference.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

std::optional<NativeSessionReference> NativeSessionReference::parse(std::string_view text) {
    const std::optional<ConversationRef> reference = ConversationRef::parse(text);
    return reference ? reference->nativeSession() : std::nullopt;
}

} // namespace corvane
