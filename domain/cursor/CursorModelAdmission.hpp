#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"

#include <string>

namespace corvane {

// The last proof that a chat's composer used the qualified model route with fresh usage evidence.
// It lets a desktop message reach that chat for a minute after the evidence was observed.
struct CursorModelAdmission {
    static constexpr double lifetimeSeconds = 60.0;

    AgentTargetIdentity identity;
    std::string model; // the model label that was verified
    Date observedAt;   // when the usage evidence behind the admission was observed

    // Whether the admission is the target's and its evidence, at `now`, is at most 60 s old and
    // not from the future. The composer's route is the caller's to check again.
    bool admits(const AgentTargetIdentity& target, Date now) const;

    friend bool operator==(const CursorModelAdmission&, const CursorModelAdmission&) = default;
};

} // namespace corvane
