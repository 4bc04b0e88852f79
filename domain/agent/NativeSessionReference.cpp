#include "domain/agent/NativeSessionReference.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

std::optional<NativeSessionReference> NativeSessionReference::parse(std::string_view text) {
    return ConversationRef::parse(text).nativeSession();
}

} // namespace corvane
