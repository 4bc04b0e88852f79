#include "storage/cursor/CursorNativeUsage.hpp"

#include "domain/cursor/CursorPlanUsage.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

namespace corvane {

namespace {

// The account the desktop app has cached and its Plan & Usage snapshot, in the columns that
// CursorPlanUsage::allowance reads; a snapshot larger than its bound is not fetched.
constexpr std::string_view query = "SELECT\n"
                                   "  (SELECT value FROM ItemTable WHERE key='cursorAuth/cachedEmail'),\n"
                                   "  (SELECT value FROM ItemTable WHERE key='adminSettings.cachedTeamId'),\n"
                                   "  (SELECT value FROM ItemTable WHERE key='adminSettings.cachedAuthId'),\n"
                                   "  value\n"
                                   "FROM ItemTable WHERE key='aiSettings.enterprisePlanUsageSnapshot' AND "
                                   "length(value)<=262144";

} // namespace

CursorNativeUsage::CursorNativeUsage(CursorInstallation installation, std::string locale)
    : installation_(std::move(installation))
    , locale_(std::move(locale)) {}

WorkAllowance CursorNativeUsage::read(const CursorAccount& account,
                                      const CursorUsageQualification& qualification, Date now) const {
    CursorPlanUsage::requireQualified(account, qualification);
    const auto rows = CursorReadOnlyDatabase(installation_.database()).query(query, 2);
    return CursorPlanUsage::allowance(rows, account, qualification, now, locale_);
}

} // namespace corvane
