#include "domain/work/ContinuationConfiguration.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

bool ContinuationConfiguration::recoveryEnabled(std::string_view thread) const {
    if (NativeSessionReference::parse(thread).has_value())
        return false;
    if (CursorTargetReference::parse(thread).has_value())
        return cursorRecoveryEnabled.value_or(false);
    return enabled;
}

bool ContinuationConfiguration::anyRecoveryEnabled() const {
    return enabled || cursorRecoveryEnabled.value_or(false);
}

} // namespace corvane
