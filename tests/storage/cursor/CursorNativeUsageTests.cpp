// The included allowance from Cursor's cached Plan & Usage snapshot, one state database per case:
// every proof the reading needs, and the allowance it gives.
#include "domain/core/Refusal.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::cursorNativeUsageTests {
namespace {

using Json = nlohmann::json;
using testing::CursorHome;

// Snapshot times are milliseconds while Date takes seconds, which is why the tests divide by 1000
// before comparing.
constexpr double day = 86400000;
// The cycle runs 30 days from 2026-12-01; "now" lies 10 days in.
constexpr double cycleStart = 1796083200000;
const Date now = Date::fromUnixSeconds((cycleStart + 10 * day) / 1000);
// Five seconds before "now", well inside the 60 seconds a snapshot stays usable.
constexpr double fetched = cycleStart + 10 * day - 5000;

// All that one case can alter before the home is built. The response is held apart from the
// snapshot because a chart carries it as encoded text, so a case can still edit it as JSON.
// Account and qualification agree on id, desktop version and model; a case breaks that agreement,
// or another proof, on purpose.
struct Reading {
    Json snapshot;
    Json response;
    CursorAccount account{.id = "team:42:user:d",
                          .emailDigest = CursorAccount::digest("alice@example.com"),
                          .teamID = "42",
                          .tier = "Enterprise",
                          .cliVersion = "1",
                          .desktopVersion = "3.29.9",
                          .model = "auto"};
    CursorUsageQualification qualification{.accountID = "team:42:user:d",
                                           .desktopVersion = "3.29.9",
                                           .model = "auto",
                                           .includedLimitCents = 150000};
    // When false, the snapshot's key is left out of the database altogether, which differs from
    // storing an empty or broken snapshot.
    bool stored = true;
};

// A reading that passes with nothing spent. Its charts stay empty on purpose: outcome() fills them
// in after the case has made its change, so an edited response or period reaches the chart as
// well.
Reading baseline() {
    Reading reading;
    reading.response = {
        {"dailySpend", Json::array()}, {"categories", {"requests"}}, {"effectiveLimitCents", 150000}};
    reading.snapshot = {{"version", 2},
                        {"authId", "auth|1"},
                        {"teamId", 42},
                        {"userId", 7},
                        {"periodStartMs", cycleStart},
                        {"periodEndMs", cycleStart + 30 * day},
                        {"isRequestBasedPricing", false},
                        {"fetchedAt", fetched},
                        {"charts", Json::array()}};
    return reading;
}

// Copies the period from the snapshot as it stands at the call, so chart and snapshot agree on the
// cycle even when a case has moved it. The chart's own fetch time stays fixed, so the staleness
// cases age only the snapshot. The response goes in as a string of JSON, not as a nested object.
Json chart(const Reading& reading, const std::string& spendType = "all") {
    return {{"periodStartMs", reading.snapshot["periodStartMs"]},
            {"periodEndMs", reading.snapshot["periodEndMs"]},
            {"spendType", spendType},
            {"fetchedAt", fetched},
            {"response", reading.response.dump()}};
}

// The day is text holding a number, not a number. As the value is a double, the start of the cycle
// is written as "1796083200000.0".
Json spend(double at, const std::string& category, std::int64_t cents) {
    return {{"day", Json(at).dump()}, {"category", category}, {"spendCents", cents}};
}

// Reads the allowance from a home whose state database holds the reading; the refusal's text or
// "read".
std::string outcome(const Reading& reading, WorkAllowance* allowance = nullptr) {
    CursorHome home;
    // The email is stored as JSON text with a leading space and capitals, while the account holds
    // the digest of the plain lower-case address. The baseline has to read in spite of that
    // difference.
    home.item("cursorAuth/cachedEmail", "\" Alice@Example.COM\"");
    home.item("adminSettings.cachedTeamId", "42");
    home.item("adminSettings.cachedAuthId", "\"auth|1\"");
    Json snapshot = reading.snapshot;
    // A case that sets its own charts keeps them; the others get a single "all" chart built from
    // the reading as changed.
    if (snapshot["charts"].empty())
        snapshot["charts"] = Json::array({chart(reading)});
    if (reading.stored)
        home.item("aiSettings.enterprisePlanUsageSnapshot", snapshot.dump());
    try {
        // The clock is passed in, so the age of the snapshot and the position in the cycle do not
        // depend on when the test runs.
        const WorkAllowance read =
            CursorNativeUsage(home.installation(), "en_US").read(reading.account, reading.qualification, now);
        // Written only after a successful read; on a refusal the caller's allowance keeps its
        // earlier value.
        if (allowance)
            *allowance = read;
        return "read";
    } catch (const Refusal& failure) {
        // Only a Refusal becomes text. Another kind of exception escapes and fails the test, so a
        // fault cannot pass for an expected refusal.
        return failure.what();
    }
}

TEST(CursorNativeUsage, AFreshCurrentSnapshotOfTheQualifiedAccountGivesTheAllowance) {
    WorkAllowance allowance;
    ASSERT_EQ(outcome(baseline(), &allowance), "read");
    // The observation time is when Cursor fetched the data, not when it was read here.
    EXPECT_EQ(allowance.observedAt, Date::fromUnixSeconds(fetched / 1000));
    EXPECT_TRUE(allowance.subscription);
    EXPECT_EQ(allowance.source, "Cursor Plan & Usage · $0.00 / $1,500.00 included");
    EXPECT_EQ(allowance.accountID, "team:42:user:d");
    EXPECT_EQ(allowance.includedModelEligible, true);
    ASSERT_EQ(allowance.windows.size(), 1u);
    EXPECT_EQ(allowance.windows[0].name, "Brinlow included monthly allowance");
    EXPECT_EQ(allowance.windows[0].usedPercent, 0);
    EXPECT_EQ(allowance.windows[0].resetsAt, Date::fromUnixSeconds((cycleStart + 30 * day) / 1000));
    // The length comes from the cycle's two ends: 30 days are 43,200 minutes.
    EXPECT_EQ(allowance.windows[0].durationMinutes, 30 * 24 * 60);

    Reading spent = baseline();
    spent.response["categories"] = {"requests", "tokens"};
    // 100,000 and 99,999 cents make 199,999, about 133% of the 150,000 included. The percentage
    // stops at 100 while the source text keeps the true $1,999.99. The two entries share a day,
    // which is allowed because their categories differ.
    spent.response["dailySpend"] = {spend(cycleStart, "requests", 100000),
                                    spend(cycleStart, "tokens", 99999)};
    ASSERT_EQ(outcome(spent, &allowance), "read");
    EXPECT_EQ(allowance.windows[0].usedPercent, 100);
    EXPECT_EQ(allowance.source, "Cursor Plan & Usage · $1,999.99 / $1,500.00 included");
}

// Each row changes a fresh baseline and names the sentence expected, or "read" where the change
// must still be accepted. The accepted rows sit beside refused ones to pin down the limits.
TEST(CursorNativeUsage, EveryDoubtIsARefusal) {
    const std::string qualify = "Cursor account, version or model changed; qualify Plan & Usage again";
    const std::string open = "Open the selected Brinlow account's Plan & Usage page in Cursor";
    const std::string scope = "Cursor native usage scope, billing period or pricing model is unverified";
    const std::string oneChart = "Cursor must report one complete current-cycle spend chart";
    const std::string stale =
        "Cursor Plan & Usage is older than 60 seconds; refresh that page before dispatch";
    const std::string changed =
        "Cursor's included allowance or spend categories changed; review Plan & Usage";
    const std::string ambiguous = "Cursor native spend contains ambiguous dates, categories or amounts";
    const std::string format = "Cursor native usage snapshot has an unsupported format";
    using Change = std::function<void(Reading&)>;
    // Moves only the end of the cycle, and the chart follows it. "Now" is 10 days in, so it stays
    // inside the cycle for each length tried and the length alone decides: 27 and 32 days pass, 26
    // and 33 do not.
    const auto cycleOf = [](double days) {
        return Change([days](Reading& r) { r.snapshot["periodEndMs"] = cycleStart + days * day; });
    };
    // Negative seconds put the fetch in the future. Half a second ahead is tolerated as clock
    // difference, while two seconds ahead gets the same sentence as a snapshot that is too old.
    const auto fetchedAgo = [](double seconds) {
        return Change(
            [seconds](Reading& r) { r.snapshot["fetchedAt"] = now.unixSeconds() * 1000 - seconds * 1000; });
    };
    // The unknown version is set in both account and qualification, so they still match and the
    // word itself is what gets refused. Of the two late days, day 30 is the cycle's end and also
    // after "now", while day 11 lies within the cycle and is refused for being in the future.
    const std::vector<std::tuple<std::string, Change, std::string>> cases = {
        {"unknown version",
         [](Reading& r) { r.account.desktopVersion = r.qualification.desktopVersion = "unknown"; }, qualify},
        {"other tier", [](Reading& r) { r.account.tier = "pro"; }, qualify},
        {"no snapshot", [](Reading& r) { r.stored = false; }, open},
        {"other team", [](Reading& r) { r.account.teamID = "43"; }, open},
        {"27 days", cycleOf(27), "read"},
        {"32 days", cycleOf(32), "read"},
        {"26 days", cycleOf(26), scope},
        {"33 days", cycleOf(33), scope},
        {"other auth", [](Reading& r) { r.snapshot["authId"] = "auth|2"; }, scope},
        {"request pricing", [](Reading& r) { r.snapshot["isRequestBasedPricing"] = true; }, scope},
        {"fractional team", [](Reading& r) { r.snapshot["teamId"] = 42.5; }, format},
        {"fetched 61 s ago", fetchedAgo(61), stale},
        {"0.5 s ahead", fetchedAgo(-0.5), "read"},
        {"2 s ahead", fetchedAgo(-2), stale},
        {"two all charts",
         [](Reading& r) {
             // Two charts both claim to cover all spend, so neither can be chosen, even though
             // they are identical.
             r.snapshot["charts"] = {chart(r), chart(r)};
         },
         oneChart},
        {"all beside others",
         [](Reading& r) {
             // A chart of another spend type is passed over; what counts is that exactly one has
             // the type "all".
             r.snapshot["charts"] = {chart(r, "tokens"), chart(r)};
         },
         "read"},
        {"other limit", [](Reading& r) { r.response["effectiveLimitCents"] = 1; }, changed},
        {"repeated category",
         [](Reading& r) {
             r.response["categories"] = {"a", "a"};
         },
         changed},
        {"same day and category",
         [](Reading& r) {
             r.response["dailySpend"] = {spend(cycleStart, "requests", 1), spend(cycleStart, "requests", 1)};
         },
         ambiguous},
        {"one day, two categories",
         [](Reading& r) {
             // Both categories are declared, so the shared day is the only thing in question.
             // Entries are told apart by day and category together.
             r.response["categories"] = {"requests", "tokens"};
             r.response["dailySpend"] = {spend(cycleStart, "requests", 1), spend(cycleStart, "tokens", 1)};
         },
         "read"},
        {"day at the cycle end",
         [](Reading& r) { r.response["dailySpend"] = {spend(cycleStart + 30 * day, "requests", 1)}; },
         ambiguous},
        {"day after now",
         [](Reading& r) { r.response["dailySpend"] = {spend(cycleStart + 11 * day, "requests", 1)}; },
         ambiguous},
        {"day with a space",
         [](Reading& r) {
             // Written out by hand because spend() cannot produce the leading space. A lenient
             // number parser would skip that space and accept the day.
             r.response["dailySpend"] = {
                 {{"day", " 1796083200000"}, {"category", "requests"}, {"spendCents", 1}}};
         },
         ambiguous},
        {"overflowing total",
         [](Reading& r) {
             // The two entries lie on different past days, so neither is a duplicate or in the
             // future. INT64_MAX plus 1 does not fit in 64 bits, and the sum has to be refused
             // instead of wrapping round.
             r.response["dailySpend"] = {spend(cycleStart, "requests", INT64_MAX),
                                         spend(cycleStart + day, "requests", 1)};
         },
         "Cursor native spend total is invalid"},
    };
    // A new baseline for each row keeps changes from adding up, and the name tells which row
    // failed.
    for (const auto& [name, change, expected] : cases) {
        Reading reading = baseline();
        change(reading);
        EXPECT_EQ(outcome(reading), expected) << name;
    }
}

} // namespace
} // namespace corvane::cursorNativeUsageTests
