#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct WorkQueueConfiguration;

// The work queue's allowance gate over an account's allowance evidence.
struct AllowanceGate {
    // Why a dispatch under this configuration must wait now, or nothing when it may go on.
    // `provider` is the target provider's display label ("Codex" or "Cursor").
    static std::optional<std::string> waitingReason(const WorkAllowance& allowance,
                                                    const WorkQueueConfiguration& configuration, Date now,
                                                    std::string_view provider);
};

} // namespace corvane
