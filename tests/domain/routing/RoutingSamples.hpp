#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkAllowanceWindow.hpp"
#include "domain/core/Date.hpp"
#include "domain/routing/AccountContext.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <optional>
#include <string>
#include <vector>

// Small values the routing model's tests build on.
namespace corvane::samples {

inline const Date now{100000};

// A confirmed personal Codex account, verified now, reached through the desktop, with one cap of
// 80 percent on the 5-hour window "primary".
AccountContext account(unsigned id, std::string nativeAccountID = "acct-7");

WorkAllowanceWindow window(std::string name, double used, std::optional<double> minutes = 300,
                           Date resetsAt = now.advanced(3600));

// Fresh subscription evidence of the native account "acct-7".
WorkAllowance allowance(std::vector<WorkAllowanceWindow> windows = {window("primary", 10)},
                        Date observedAt = now);

} // namespace corvane::samples
