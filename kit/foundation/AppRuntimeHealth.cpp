/*
 * Builds a healthy report stamped by the caller's clock, with no issues listed.
 */
#include "kit/foundation/AppRuntimeHealth.hpp"

#include "domain/core/Clock.hpp"

namespace corvane {

AppRuntimeHealth AppRuntimeHealth::ready(const Clock& clock) {
    return AppRuntimeHealth{.phase = Phase::ready, .checkedAt = clock.now(), .issues = {}};
}

} // namespace corvane
