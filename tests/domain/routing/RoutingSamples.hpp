#pragma once

#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AllowanceCap.hpp"
#include "domain/work/WorkAllowance.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <optional>
#include <string>
#include <vector>

// Small values the routing model's tests build on.
namespace corvane::samples {

inline const Date now{100000};

// A confirmed personal Codex account, verified now, reached through the desktop, with one cap of
// 80 percent on the 5-hour window "primary".
inline AccountContext account(unsigned id, std::string nativeAccountID = "acct-7") {
    AccountContext account{.id = uuid(id),
                           .name = "Work",
                           .product = AgentProduct::codex,
                           .scope = AccountScope::personal,
                           .scopeVerified = true,
                           .nativeAccountID = std::move(nativeAccountID),
                           .billingScope = "plus",
                           .dataRoot = "/home/me/.codex",
                           .executable = "/usr/bin/codex",
                           .owner = 501,
                           .surfaces = {AgentExecutionSurface::desktop, AgentExecutionSurface::cli}};
    account.identityVerifiedAt = now;
    account.budget = AccountBudget{true, {AllowanceCap{std::nullopt, 300, 80}}};
    return account;
}

inline WorkAllowanceWindow window(std::string name, double used, std::optional<double> minutes = 300,
                                  Date resetsAt = now.advanced(3600)) {
    return WorkAllowanceWindow{std::move(name), used, resetsAt, minutes};
}

// Fresh subscription evidence of the native account "acct-7".
inline WorkAllowance allowance(std::vector<WorkAllowanceWindow> windows = {window("primary", 10)},
                               Date observedAt = now) {
    return WorkAllowance{.observedAt = observedAt,
                         .subscription = true,
                         .windows = std::move(windows),
                         .source = "test",
                         .accountID = "acct-7"};
}

} // namespace corvane::samples
