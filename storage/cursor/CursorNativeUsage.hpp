#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <string>

namespace corvane {

// The account's included monthly allowance, read from the Plan & Usage snapshot that Cursor's
// desktop app caches in its state database and accepted by CursorPlanUsage's rules. Nothing is
// estimated, cached or written.
class CursorNativeUsage {
public:
    // `locale` names the locale of the currency amounts in the source text; empty is the
    // process's current one.
    explicit CursorNativeUsage(CursorInstallation installation, std::string locale = {});

    // The allowance as a WorkAllowance with one window. Every refusal throws Refusal
    // (unavailable) with a sentence the user can act on; database failures pass through.
    WorkAllowance read(const CursorAccount& account, const CursorUsageQualification& qualification,
                       Date now) const;

private:
    CursorInstallation installation_;
    std::string locale_;
};

} // namespace corvane
