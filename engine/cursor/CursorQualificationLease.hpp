#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"

#include <optional>
#include <string>

namespace corvane {

// A lease that lets one bounded test prompt reach a chat whose surface is not qualified yet: the
// chat as it was between turns when the lease was issued, the prompt, and the Cursor version it
// was issued for.
struct CursorQualificationLease {
    AgentTargetIdentity identity;
    std::optional<std::string> baselineTurn;
    std::string message;
    Date issuedAt;
    bool permission = false;
    std::string version;
};

} // namespace corvane
