/*
 * Checks the gate that decides whether work may start on the remaining allowance, along with the
 * evidence it reads. waitingReason takes an observed allowance, the queue's configuration, the
 * current time and a provider name, and returns the first reason to wait or nothing to proceed.
 * The parameterised cases fix the order of those reasons and their exact boundaries. The remaining
 * tests cover window labels, which appear inside the gate's messages, the recognition of
 * subscription plans and the JSON form of the evidence.
 */
#include "domain/agent/WorkAllowance.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/AllowanceGate.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::workAllowanceTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// A fixed clock makes the age and reset boundaries exact, with no dependence on when the tests
// run.
const Date now{1000};
// Durations are in minutes: 7 × 24 × 60 = 10080 for a week and 5 × 60 = 300 for five hours.
constexpr double weekly = 10080;
constexpr double fiveHour = 300;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// By default the duration is unknown and the reset lies 3600 seconds ahead, so the window is
// usable until a case says otherwise.
WorkAllowanceWindow window(std::string name, double used, std::optional<double> minutes = std::nullopt,
                           Date resetsAt = now.advanced(3600)) {
    return WorkAllowanceWindow{std::move(name), used, resetsAt, minutes};
}

// The defaults describe a configuration that proceeds, so a case names just what it changes.
// Designated initialisers must follow the declaration order, so moving a field here breaks cases
// that set several.
struct GateCase {
    std::string name;
    std::vector<WorkAllowanceWindow> windows;
    std::optional<std::string> reason;
    std::optional<double> cap = 80;
    // Left empty, the cap applies to windows of any length: CapReachedAtExactlyTheCap is stopped
    // by a 1440-minute window at 80 percent without choosing a cap window.
    std::optional<WorkAllowanceCapWindow> capWindow = std::nullopt;
    // Goes into the messages and selects the billing text. The match is exact, so "cursor" in
    // lower case gets the general wording.
    std::string provider = "Codex";
    bool verified = true;
    bool subscription = true;
    // A negative age places the observation in the future. Evidence is accepted from -1 to 60
    // inclusive, so -1.5 and 60.001 are both stale.
    double age = 0; // seconds between the observation and now
    friend void PrintTo(const GateCase& gate, std::ostream* out) { *out << gate.name; }
};

// Has the same name as the domain class and hides it inside this namespace, which is why the call
// below has to be written corvane::AllowanceGate.
class AllowanceGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(AllowanceGate, GivesTheFirstReasonThatApplies) {
    const GateCase& c = GetParam();
    WorkQueueConfiguration configuration;
    configuration.subscriptionOnlyVerified = c.verified;
    configuration.maximumUsedPercent = c.cap;
    configuration.capWindow = c.capWindow;
    // Turns the age into an observation time: with now at 1000, an age of 60 gives 940 and an age
    // of -1 gives 1001.
    const WorkAllowance evidence{now.advanced(-c.age), c.subscription, c.windows, "test"};
    EXPECT_EQ(corvane::AllowanceGate::waitingReason(evidence, configuration, now, c.provider), c.reason);
}

// Both windows stay below the default cap of 80, so when a case using them has to wait, the cause
// lies in another field.
const std::vector<WorkAllowanceWindow> healthy{window("primary", 10, fiveHour),
                                               window("secondary", 20, weekly)};
// The same text also answers for unusable evidence: no windows, a use outside 0 to 100 or not a
// number, or a reset that is not after now.
const std::string stale = "Allowance evidence is unknown or older than 60 seconds";
const std::string weeklyLabel = "Weekly \u00B7 secondary";

// The order matters where several reasons hold. Missing billing verification wins over a missing
// cap, a missing subscription and old evidence. Unusable evidence comes before the weekly-window
// checks, and exhaustion before the cap, so a five-hour window at 100 percent stops work even when
// the cap watches weekly windows. For a weekly cap, one window with an unknown, fractional or
// non-positive duration blocks the verdict, even beside a weekly window at 10 percent. Reaching
// the cap exactly counts as reached: 80 against 80 waits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllowanceGate,
    ::testing::Values(
        GateCase{.name = "Proceeds", .windows = healthy, .reason = std::nullopt},
        GateCase{.name = "BillingBeforeEverythingElse",
                 .windows = {},
                 .reason = "Verify subscription billing and "
                           "disabled paid overflow",
                 .cap = std::nullopt,
                 .verified = false,
                 .subscription = false,
                 .age = 600},
        GateCase{.name = "CursorBilling",
                 .windows = healthy,
                 .reason = "Confirm the included Brinlow allowance",
                 .provider = "Cursor",
                 .verified = false},
        GateCase{.name = "LowerCaseCursorIsNotCursor",
                 .windows = healthy,
                 .reason = "Verify subscription billing and disabled paid overflow",
                 .provider = "cursor",
                 .verified = false},
        GateCase{.name = "CapAbsent",
                 .windows = healthy,
                 .reason = "Set a Codex allowance cap from 1 to 100 percent",
                 .cap = std::nullopt},
        GateCase{.name = "CapZero",
                 .windows = healthy,
                 .reason = "Set a Codex allowance cap from 1 to 100 percent",
                 .cap = 0},
        GateCase{.name = "CapHalf",
                 .windows = healthy,
                 .reason = "Set a Cursor allowance cap from 1 to 100 percent",
                 .cap = 0.5,
                 .provider = "Cursor"},
        GateCase{.name = "CapAbove100",
                 .windows = healthy,
                 .reason = "Set a Codex allowance cap from 1 to 100 percent",
                 .cap = 100.5},
        GateCase{.name = "CapInfinite",
                 .windows = healthy,
                 .reason = "Set a Codex allowance cap from 1 to 100 percent",
                 .cap = infinity},
        GateCase{.name = "CapNaN",
                 .windows = healthy,
                 .reason = "Set a Codex allowance cap from 1 to 100 percent",
                 .cap = nan},
        GateCase{.name = "CapOfOne", .windows = {window("w", 0.5)}, .reason = std::nullopt, .cap = 1},
        GateCase{.name = "CapOf100", .windows = {window("w", 99.9)}, .reason = std::nullopt, .cap = 100},
        GateCase{.name = "NoSubscription",
                 .windows = healthy,
                 .reason = "Subscription authentication could not be verified",
                 .subscription = false},
        GateCase{.name = "OneSecondInTheFuture", .windows = healthy, .reason = std::nullopt, .age = -1},
        GateCase{.name = "FurtherInTheFuture", .windows = healthy, .reason = stale, .age = -1.5},
        GateCase{.name = "SixtySecondsOld", .windows = healthy, .reason = std::nullopt, .age = 60},
        GateCase{.name = "Older", .windows = healthy, .reason = stale, .age = 60.001},
        GateCase{.name = "NoWindowsWeekly",
                 .windows = {},
                 .reason = stale,
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "NegativeUse", .windows = {window("w", -0.1)}, .reason = stale},
        GateCase{.name = "NegativeZeroUse", .windows = {window("w", -0.0)}, .reason = std::nullopt},
        GateCase{.name = "UseAbove100", .windows = {window("w", 100.5)}, .reason = stale},
        GateCase{.name = "UseNaN", .windows = {window("w", nan)}, .reason = stale},
        GateCase{.name = "ResetsNow", .windows = {window("w", 10, std::nullopt, now)}, .reason = stale},
        GateCase{.name = "ExhaustionNamesTheFirstWindow",
                 .windows = {window("a", 100, fiveHour), window("b", 100, weekly)},
                 .reason = "Codex allowance exhausted (5-hour \u00B7 a); waiting for its reset"},
        GateCase{.name = "ExhaustionIgnoresTheWeeklyCapWindow",
                 .windows = {window("primary", 100, fiveHour), window("secondary", 10, weekly)},
                 .reason = "Codex allowance exhausted (5-hour \u00B7 primary); waiting for its reset",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "WeeklyCapSkipsTheFiveHourWindow",
                 .windows = {window("primary", 90, fiveHour), window("secondary", 10, weekly)},
                 .reason = std::nullopt,
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "WeeklyCapReached",
                 .windows = {window("primary", 10, fiveHour), window("secondary", 85, weekly)},
                 .reason = "Codex allowance cap reached (" + weeklyLabel + "); waiting for fresh capacity",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "WeeklyCapNeedsEveryDuration",
                 .windows = {window("secondary", 10, weekly), window("other", 10)},
                 .reason = "Allowance window durations are unknown; cannot verify the weekly cap",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "WeeklyCapNeedsWholeDurations",
                 .windows = {window("secondary", 10, weekly), window("other", 10, 299.5)},
                 .reason = "Allowance window durations are unknown; cannot verify the weekly cap",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "WeeklyCapNeedsPositiveDurations",
                 .windows = {window("secondary", 10, weekly), window("other", 10, 0)},
                 .reason = "Allowance window durations are unknown; cannot verify the weekly cap",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "NoWeeklyWindow",
                 .windows = {window("a", 10, fiveHour), window("b", 10, 1440)},
                 .reason = "No weekly allowance window was reported",
                 .capWindow = WorkAllowanceCapWindow::weekly},
        GateCase{.name = "CapReachedAtExactlyTheCap",
                 .windows = {window("primary", 10, fiveHour), window("other", 80, 1440)},
                 .reason = "Cursor allowance cap reached (other); waiting for fresh capacity",
                 .provider = "Cursor"},
        GateCase{.name = "AllWindowsCountedWhenChosen",
                 .windows = {window("primary", 80.5, fiveHour)},
                 .reason = "Codex allowance cap reached (5-hour \u00B7 primary); waiting for fresh capacity",
                 .capWindow = WorkAllowanceCapWindow::allWindows}),
    [](const auto& test) { return test.param.name; });

TEST(WorkAllowanceWindow, LabelsNameTheWeeklyAndFiveHourWindows) {
    EXPECT_EQ(window("codex", 0, weekly).label(), "Weekly \u00B7 codex");
    EXPECT_EQ(window("codex", 0, fiveHour).label(), "5-hour \u00B7 codex");
    // Guards the encoding of the label: the middle dot takes two bytes in UTF-8, so the prefix is
    // 6 + 1 + 2 + 1 = 10 bytes.
    EXPECT_EQ(std::string_view("Weekly \u00B7 ").size(), 10u);
    // The duration is not rounded: 10079.9 minutes is no week. An unknown or NaN duration likewise
    // leaves the bare name.
    for (const std::optional<double> other :
         {std::optional<double>(), std::optional(10079.9), std::optional(nan)}) {
        EXPECT_EQ(window("codex", 0, other).label(), "codex");
    }
}

TEST(WorkAllowance, SubscriptionPlansIgnoreLetterCaseOnly) {
    for (const char* plan : {"plus", "Plus", "PRO", "team", "business", "Enterprise", "edu", "go"}) {
        EXPECT_TRUE(WorkAllowance::isSubscriptionPlan(plan)) << plan;
    }
    // Surrounding spaces are not trimmed, so " plus" and "pro " fail although the plan names
    // themselves are accepted. A plan that is not known counts as no subscription.
    for (const std::optional<std::string>& plan :
         {std::optional<std::string>(), std::optional<std::string>(" plus"),
          std::optional<std::string>("pro "), std::optional<std::string>("free")}) {
        EXPECT_FALSE(WorkAllowance::isSubscriptionPlan(plan)) << plan.value_or("(none)");
    }
}

TEST(WorkAllowance, JsonKeepsOutOfRangeEvidence) {
    // A use of 150 percent and a reset at 5, before the observation at 10, are values the gate
    // refuses to rely on. The codec must still carry them unchanged, because judging them is left
    // to the gate.
    WorkAllowance evidence{
        Date{10}, true, {window("w", 150, weekly, Date{5})}, "Compatibility: captured local quota snapshots"};
    // Comparing the text fixes the member order and shows that the unset account and model fields
    // are left out, not written as null.
    EXPECT_EQ(encodeText(evidence),
              R"({"observedAt":10,"subscription":true,"windows":[{"name":"w","usedPercent":150,)"
              R"("resetsAt":5,"durationMinutes":10080}],)"
              R"("source":"Compatibility: captured local quota snapshots"})");
    EXPECT_EQ(decodeText<WorkAllowance>(encodeText(evidence)), evidence);
    // The optional members are set after the first round trip, so both forms are covered. An
    // eligibility of false must come back as false and not as absent.
    evidence.accountID = "acct";
    evidence.accountPlan = "pro";
    evidence.includedModelEligible = false;
    EXPECT_EQ(decodeText<WorkAllowance>(encodeText(evidence)), evidence);
    // The window has no resetsAt, and decoding throws instead of filling in a default time.
    EXPECT_THROW(decodeText<WorkAllowance>(R"({"observedAt":10,"subscription":true,"windows":[{"name":"w",)"
                                           R"("usedPercent":1}],"source":""})"),
                 DecodingError);
}

} // namespace
} // namespace corvane::workAllowanceTests
