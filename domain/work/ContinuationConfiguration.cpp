#include "domain/work/ContinuationConfiguration.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

bool ContinuationConfiguration::recoveryEnabled(std::string_view thread) const {
    if (ConversationRef::parse(thread).isNativeSession())
        return false;
    if (ConversationRef::parse(thread).isCursorTarget())
        return cursorRecoveryEnabled.value_or(false);
    return enabled;
}

bool ContinuationConfiguration::anyRecoveryEnabled() const {
    return enabled || cursorRecoveryEnabled.value_or(false);
}

} // namespace corvane
