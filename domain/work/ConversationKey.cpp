/*
 * Gives differently cased spellings of a conversation key one form.
 */
#include "domain/work/ConversationKey.hpp"

#include "domain/routing/NativeSessionReference.hpp"
#include "domain/text/Text.hpp"

namespace corvane {

std::string canonicalConversationKey(std::string_view key) {
    // Native session keys are rebuilt by their own type and skip the lowercasing.
    if (const auto reference = NativeSessionReference::parse(key))
        return reference->key();
    return text::lowercased(key);
}

} // namespace corvane
