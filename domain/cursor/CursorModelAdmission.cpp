/*
 * Decides whether an earlier model proof still covers a target.
 */
#include "domain/cursor/CursorModelAdmission.hpp"

namespace corvane {

bool CursorModelAdmission::admits(const AgentTargetIdentity& target, Date now) const {
    if (identity != target)
        return false;
    // Both ends count: ages 0 and 60 pass, -1 and 61 fail.
    const double age = now.secondsSince(observedAt);
    return age >= 0 && age <= lifetimeSeconds;
}

} // namespace corvane
