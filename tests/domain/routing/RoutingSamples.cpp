/*
 * Builds ready-made routing values for tests: an account, a usage window and an allowance holding
 * such windows. Their defaults fit together, sharing one native account id and one moment, so a
 * test needs to change only what it is about.
 */
#include "tests/domain/routing/RoutingSamples.hpp"

#include "domain/agent/AllowanceCap.hpp"

#include <utility>

namespace corvane::samples {

AccountContext account(unsigned id, std::string nativeAccountID) {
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
    // The same fixed moment is the default observation time of allowance(), so neither is older
    // than the other unless a test says so.
    account.identityVerifiedAt = now;
    account.budget = AccountBudget{true, {AllowanceCap{std::nullopt, 300, 80}}};
    return account;
}

WorkAllowanceWindow window(std::string name, double used, std::optional<double> minutes, Date resetsAt) {
    // The reset date comes before the minutes here, the reverse of the parameter order.
    return WorkAllowanceWindow{std::move(name), used, resetsAt, minutes};
}

WorkAllowance allowance(std::vector<WorkAllowanceWindow> windows, Date observedAt) {
    // The account id is fixed, so it matches account() only while that keeps its default native
    // id.
    return WorkAllowance{.observedAt = observedAt,
                         .subscription = true,
                         .windows = std::move(windows),
                         .source = "test",
                         .accountID = "acct-7"};
}

} // namespace corvane::samples
