/*
 * Checks when a budget lets work start on an account and which message it gives when it does not.
 * A table of cases feeds one parameterised test that passes budget, usage evidence, sample account
 * and a fixed time to waitingReason, where no reason means admission. The checks run from the
 * budget itself to the evidence, then to the reported windows, and the first failure decides the
 * message. The last test covers the related choice of whether a refusal is due to used-up capacity
 * or to something else.
 */
#include "domain/routing/AccountAdmissionFailure.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace corvane::budgetAdmissionTests {
namespace {

using samples::allowance;
using samples::now;
using samples::window;

// NaN makes every ordered comparison false, so a range check that merely looks for values below 1
// or above 100 would let it through. The table uses it both as a cap and as a usage figure.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// These texts are compared in full, so a change of wording in the budget code has to be repeated
// here.
const std::string billing = "Confirm included-only billing for this account";
const std::string ceilings = "Configure this account's allowance ceilings";
const std::string foreign = "Fresh allowance for this exact account is unavailable";
const std::string stale = "Allowance is stale, unknown, or not included for this model";
const std::string unreported = "A configured allowance pool or window was not reported";

// Leaving out the minutes gives a five-hour cap of 300, whereas passing {} gives a cap without a
// duration, which also fits windows that report none. Without a pool the cap applies to any pool.
AllowanceCap cap(double percent, std::optional<std::int64_t> minutes = 300,
                 std::optional<std::string> pool = {}) {
    return AllowanceCap{std::move(pool), minutes, percent};
}

AccountBudget confirmed(std::vector<AllowanceCap> caps) {
    return AccountBudget{true, std::move(caps)};
}

// Applies one edit to a fresh sample, so no case sees another's change.
WorkAllowance with(auto change) {
    WorkAllowance evidence = allowance();
    change(evidence);
    return evidence;
}

struct AdmissionCase {
    std::string name;
    AccountBudget budget;
    // Empty stands for an account with no usage report at all, which differs from a report with no
    // windows: the first gives the foreign text, the second the stale one.
    std::optional<WorkAllowance> evidence;
    // Empty means the work is admitted.
    std::optional<std::string> reason;
    // GoogleTest finds this function through the argument's type and prints the case name on
    // failure instead of the raw bytes of the struct.
    friend void PrintTo(const AdmissionCase& c, std::ostream* out) { *out << c.name; }
};

class BudgetAdmission : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(BudgetAdmission, GivesTheFirstReasonThatApplies) {
    const AdmissionCase& c = GetParam();
    // Time is passed in as the samples' fixed value, which lets the cases sit exactly on the age
    // limits without depending on the clock.
    EXPECT_EQ(c.budget.waitingReason(c.evidence, samples::account(1), now), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BudgetAdmission,
    ::testing::Values(
        AdmissionCase{"Admitted", confirmed({cap(80)}), allowance(), std::nullopt},
        AdmissionCase{"UnconfirmedWithNothingElse", AccountBudget{}, std::nullopt, billing},
        AdmissionCase{"NoCaps", confirmed({}), allowance(), ceilings},
        AdmissionCase{"CapsOfOneAnd100", confirmed({cap(1, 300), cap(100, 10080)}),
                      allowance({window("primary", 0.5), window("weekly", 99, 10080)}), std::nullopt},
        AdmissionCase{"CapBelowOne", confirmed({cap(0.5)}), allowance(), ceilings},
        AdmissionCase{"CapAbove100", confirmed({cap(100.5)}), allowance(), ceilings},
        AdmissionCase{"CapInfinite", confirmed({cap(infinity)}), allowance(), ceilings},
        AdmissionCase{"CapNaN", confirmed({cap(nan)}), allowance(), ceilings},
        AdmissionCase{"OnePoolTwoDurationsShareAnId",
                      confirmed({cap(80, 300, "primary"), cap(80, 10080, "primary")}), allowance(), ceilings},
        AdmissionCase{"TwoCapsForAnyWindow", confirmed({cap(80, {}), cap(90, {})}), allowance(), ceilings},
        AdmissionCase{"NoEvidence", confirmed({cap(80)}), std::nullopt, foreign},
        AdmissionCase{"EvidenceWithoutAccount", confirmed({cap(80)}),
                      with([](WorkAllowance& e) { e.accountID.reset(); }), foreign},
        AdmissionCase{"EvidenceOfAccountInOtherCase", confirmed({cap(80)}),
                      with([](WorkAllowance& e) { e.accountID = "ACCT-7"; }), foreign},
        AdmissionCase{"NoSubscription", confirmed({cap(80)}),
                      with([](WorkAllowance& e) { e.subscription = false; }), stale},
        AdmissionCase{"ModelNotIncluded", confirmed({cap(80)}),
                      with([](WorkAllowance& e) { e.includedModelEligible = false; }), stale},
        AdmissionCase{"ModelIncluded", confirmed({cap(80)}),
                      with([](WorkAllowance& e) { e.includedModelEligible = true; }), std::nullopt},
        AdmissionCase{"SixtySecondsOld", confirmed({cap(80)}),
                      allowance({window("primary", 10)}, now.advanced(-60)), std::nullopt},
        AdmissionCase{"SixtyAndAHalfSecondsOld", confirmed({cap(80)}),
                      allowance({window("primary", 10)}, now.advanced(-60.5)), stale},
        AdmissionCase{"OneSecondAhead", confirmed({cap(80)}),
                      allowance({window("primary", 10)}, now.advanced(1)), std::nullopt},
        AdmissionCase{"OneAndAHalfSecondsAhead", confirmed({cap(80)}),
                      allowance({window("primary", 10)}, now.advanced(1.5)), stale},
        AdmissionCase{"NoWindows", confirmed({cap(80)}), allowance({}), stale},
        AdmissionCase{"NegativeUse", confirmed({cap(80)}), allowance({window("primary", -0.5)}), stale},
        AdmissionCase{"NegativeZeroUse", confirmed({cap(80)}), allowance({window("primary", -0.0)}),
                      std::nullopt},
        AdmissionCase{"UseAbove100", confirmed({cap(80)}), allowance({window("primary", 100.5)}), stale},
        AdmissionCase{"UseNaN", confirmed({cap(80)}), allowance({window("primary", nan)}), stale},
        AdmissionCase{"ResetNow", confirmed({cap(80)}), allowance({window("primary", 10, 300, now)}), stale},
        AdmissionCase{"CappedPoolNotReported", confirmed({cap(80, {}, "secondary")}), allowance(),
                      unreported},
        AdmissionCase{"DurationCapOnWindowWithoutDuration", confirmed({cap(80)}),
                      allowance({window("primary", 10, std::nullopt)}), unreported},
        AdmissionCase{"CapWithoutDurationOnWindowWithoutDuration", confirmed({cap(80, {})}),
                      allowance({window("primary", 10, std::nullopt)}), std::nullopt},
        AdmissionCase{"PoolNamesCompareExactly", confirmed({cap(80, {}, "Primary")}), allowance(),
                      unreported},
        AdmissionCase{"AtTheCeiling", confirmed({cap(80)}), allowance({window("Primary", 80)}),
                      "Account ceiling reached: 5-hour \u00B7 Primary"},
        AdmissionCase{"JustBelowTheCeiling", confirmed({cap(80)}), allowance({window("Primary", 79.9)}),
                      std::nullopt},
        AdmissionCase{"LowestOfTwoMatchingCaps", confirmed({cap(90, 300), cap(70, {}, "primary")}),
                      allowance({window("primary", 70)}), "Account ceiling reached: 5-hour \u00B7 primary"},
        AdmissionCase{"ExhaustedWithoutMatchingCap", confirmed({cap(80)}),
                      allowance({window("primary", 10), window("week", 100, 10080)}),
                      "Allowance exhausted: Weekly \u00B7 week"},
        AdmissionCase{"ExhaustionBeatsTheCeilingOfItsWindow", confirmed({cap(80)}),
                      allowance({window("primary", 100)}), "Allowance exhausted: 5-hour \u00B7 primary"},
        AdmissionCase{"FirstReportedWindowDecides", confirmed({cap(90, {}, "A")}),
                      allowance({window("A", 95, std::nullopt), window("B", 100, std::nullopt)}),
                      "Account ceiling reached: A"}),
    [](const auto& instance) { return instance.param.name; });

TEST(AccountAdmissionFailure, IsCapacityWhenAReportedWindowIsUsedUp) {
    const AccountBudget budget = confirmed({cap(80)});
    // Capacity means that some window is at its cap or at 100, even a window no cap covers, like
    // "other" here. A window at 95 without a duration stays unavailable, because the 300-minute
    // cap does not match it and it is not used up.
    const struct {
        std::optional<WorkAllowance> evidence;
        AccountAdmissionFailure::Kind kind;
    } cases[] = {
        {allowance({window("primary", 80)}), AccountAdmissionFailure::Kind::capacity},
        {allowance({window("primary", 10), window("other", 100, std::nullopt)}),
         AccountAdmissionFailure::Kind::capacity},
        {allowance({window("primary", 79.9)}), AccountAdmissionFailure::Kind::unavailable},
        {allowance({window("primary", 95, std::nullopt)}), AccountAdmissionFailure::Kind::unavailable},
        {std::nullopt, AccountAdmissionFailure::Kind::unavailable},
    };
    for (const auto& c : cases) {
        // The caller's message must come through unchanged; evidence and budget influence the kind
        // alone.
        const auto failure = AccountAdmissionFailure::refusing("Waiting", c.evidence, budget);
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_STREQ(failure.what(), "Waiting");
    }
}

} // namespace
} // namespace corvane::budgetAdmissionTests
