#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The rules that accept the Plan & Usage snapshot that Cursor's desktop app caches in its state
// database as the account's included monthly allowance: only when it provably belongs to the
// qualified account, the current billing cycle and the qualified limit, is at most a minute old
// and adds up without ambiguity. Nothing is estimated. Every refusal throws Refusal (unavailable)
// with a sentence the user can act on.
class CursorPlanUsage {
public:
    // Refuses unless the qualification still describes the account: the same account id, a known
    // desktop version and model equal to the qualified ones, the enterprise tier and a positive
    // included limit.
    static void requireQualified(const CursorAccount& account, const CursorUsageQualification& qualification);

    // The allowance as a WorkAllowance with one window, from the rows read out of the state
    // database: exactly one row of four columns, the cached e-mail, team id and auth id of the
    // signed-in account and the snapshot document, each as stored. `locale` names the locale of
    // the currency amounts in the source text; empty is the process's current one.
    static WorkAllowance allowance(const std::vector<std::vector<std::string>>& rows,
                                   const CursorAccount& account,
                                   const CursorUsageQualification& qualification, Date now,
                                   std::string_view locale);
};

} // namespace corvane
