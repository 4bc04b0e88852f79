#include "domain/work/ContinuationConfiguration.hpp"

#include "domain/cursor/AgentTargetIdentity.hpp"
#include "domain/routing/NativeSessionReference.hpp"

namespace corvane {

bool ContinuationConfiguration::recoveryEnabled(std::string_view thread) const {
    if (NativeSessionReference::parse(thread))
        return false;
    if (AgentTargetIdentity::isCursorKey(thread))
        return cursorRecoveryEnabled.value_or(false);
    return enabled;
}

bool ContinuationConfiguration::anyRecoveryEnabled() const {
    return enabled || cursorRecoveryEnabled.value_or(false);
}

} // namespace corvane
