// Usage and allowance: the admitted reading of one target, the confirmed monthly limit, the
// explicit desktop check and the automatic refresh of Cursor's usage cache. Cursor's own cached
// Plan & Usage snapshot is written into the desktop app's state database where a test needs it.

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendUsageTests {

using Json = nlohmann::json;

constexpr double dayMilliseconds = 86400000;
// A billing cycle of 30 days from 2026-12-01; the tests run 10 days into it.
constexpr double cycleStart = 1796083200000;
// The sum is in milliseconds and the clock takes seconds: 1796083200000 + 864000000 =
// 1796947200000, which gives 1796947200.
const Date cycleNow = Date::fromUnixSeconds((cycleStart + 10 * dayMilliseconds) / 1000);

// Runs the operation once, drops its value and turns the outcome into text, so that a table can
// hold success and each expected message in the same column. Only the message is compared, not the
// type of the exception.
template <class T>
std::string failureOf(CursorBackendHarness& harness, asio::awaitable<T> operation) {
    try {
        harness.run(std::move(operation));
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

// Takes the account ID from the harness at the time of the call, so the reading belongs to the
// bound account unless a test changes it afterwards. The model flag is set because a reading
// without it is refused.
WorkAllowance readingOf(const CursorBackendHarness& harness, Date observedAt) {
    return WorkAllowance{.observedAt = observedAt,
                         .subscription = true,
                         .windows = {},
                         .source = "Plan & Usage",
                         .accountID = harness.account.id,
                         .includedModelEligible = true};
}

// A reader of every target's allowance that answers the test's reading as it is at the time.
class FixedAllowance final : public CursorAllowanceReader {
public:
    explicit FixedAllowance(const WorkAllowance& reading)
        : reading_(reading) {}
    asio::awaitable<WorkAllowance> read(CursorAccount, AgentTargetIdentity) override { co_return reading_; }

private:
    // A reference and not a copy: a test edits its own reading after the backend has started, and
    // the next `read` returns the edited values. The reading must therefore exist for as long as
    // `read` can be called.
    const WorkAllowance& reading_;
};

// The desktop's usage page: a manual refresh is counted, and its reading was observed `age`
// seconds before now.
class AgedDesktopUsage final : public CursorDesktopUsage {
public:
    AgedDesktopUsage(const CursorBackendHarness& harness, double age)
        : harness_(harness)
        , age_(age) {}
    asio::awaitable<void> refresh(CursorAccount, CursorUsageQualification, bool manual) override {
        if (manual)
            ++manualRefreshes;
        // Without a `co_return` the body would not be a coroutine and would have no awaitable to
        // return.
        co_return;
    }
    asio::awaitable<WorkAllowance> read(CursorAccount, AgentTargetIdentity,
                                        CursorUsageQualification) override {
        // The time is taken when the page is read, not when this object is made. An age of 60
        // gives a reading from 60 s ago, and an age of -1 one from 1 s ahead.
        co_return readingOf(harness_, harness_.clock->now().advanced(-age_));
    }

    int manualRefreshes = 0;

private:
    const CursorBackendHarness& harness_;
    double age_;
};

// The desktop's usage page while Cursor's window is busy: every refresh is counted and fails, and
// the backend is asked again while it runs; nothing is read.
class BusyDesktopUsage final : public CursorDesktopUsage {
public:
    explicit BusyDesktopUsage(CursorBackendHarness& harness)
        : harness_(harness) {}
    asio::awaitable<void> refresh(CursorAccount, CursorUsageQualification, bool) override {
        // Counted before the nested call and the throw, so a refresh that fails is counted too.
        ++refreshes;
        // A call while this refresh runs answers at once and touches nothing.
        meanwhile = co_await harness_.backend->refreshUsageIfNeeded();
        throw Refusal::unavailable("Cursor window is busy");
    }
    asio::awaitable<WorkAllowance> read(CursorAccount, AgentTargetIdentity,
                                        CursorUsageQualification) override {
        throw Refusal::unavailable("This test reads no desktop usage");
        // Never reached, but it makes the body a coroutine, so the refusal above comes out when
        // the result is awaited and not at the call itself.
        co_return WorkAllowance{};
    }

    int refreshes = 0;
    std::optional<AgentCapability> meanwhile;

private:
    // The backend is looked up through the harness during the refresh, because this object is made
    // before the backend is started and is handed to it.
    CursorBackendHarness& harness_;
};

// A bound backend over a home whose Cursor desktop app holds a Plan & Usage snapshot of the
// account fetched `age` seconds ago, with the included limit confirmed at `limitCents`.
struct UsageBench {
    // The same limit goes into the cached snapshot and the stored confirmation, so the two agree.
    // With `confirmed` false the confirmation is left out, for tests that save it themselves.
    explicit UsageBench(std::int64_t limitCents = 150000, bool confirmed = true) {
        harness.installation = cursor.installation();
        // The clock must be set before `snapshot` is called below, which derives the fetch time
        // from it.
        harness.clock->set(cycleNow);
        // Team 42 appears in this ID, in the team ID, in the cached team item and in the snapshot;
        // "auth|1" appears in the cached auth item and the snapshot. Keep them alike when changing
        // one.
        harness.account.id = "team:42:user:d";
        harness.account.teamID = "42";
        harness.account.desktopVersion = "3.29.9";
        // Items are stored as JSON text, which is why strings carry their own quotes and the team
        // number has none.
        cursor.item("cursorAuth/cachedEmail", "\"alice@example.com\"");
        cursor.item("adminSettings.cachedTeamId", "42");
        cursor.item("adminSettings.cachedAuthId", "\"auth|1\"");
        snapshot(0, limitCents);
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = harness.account.id;
            if (confirmed)
                state.usageQualification = CursorUsageQualification{.accountID = harness.account.id,
                                                                    .desktopVersion = "3.29.9",
                                                                    .model = "auto",
                                                                    .includedLimitCents = limitCents};
        });
    }

    // Cursor's cached snapshot, fetched `age` seconds before now.
    void snapshot(double age, std::int64_t limitCents) const {
        // In milliseconds, like the period bounds. With the clock at `cycleNow`, an age of 61
        // gives 1796947200000 - 61000 = 1796947139000.
        const double fetched = harness.clock->now().unixSeconds() * 1000 - age * 1000;
        const Json response = {
            {"dailySpend", Json::array()}, {"categories", {"requests"}}, {"effectiveLimitCents", limitCents}};
        // The fetch time is written both for the whole snapshot and for its chart, so the two age
        // together. The chart's response is embedded as JSON text and not as a nested object.
        // Calling this again writes the same item, which is how a test makes the cache old.
        const Json value = {{"version", 2},
                            {"authId", "auth|1"},
                            {"teamId", 42},
                            {"userId", 7},
                            {"periodStartMs", cycleStart},
                            {"periodEndMs", cycleStart + 30 * dayMilliseconds},
                            {"isRequestBasedPricing", false},
                            {"fetchedAt", fetched},
                            {"charts", Json::array({{{"periodStartMs", cycleStart},
                                                     {"periodEndMs", cycleStart + 30 * dayMilliseconds},
                                                     {"spendType", "all"},
                                                     {"fetchedAt", fetched},
                                                     {"response", response.dump()}}})}};
        cursor.item("aiSettings.enterprisePlanUsageSnapshot", value.dump());
    }

    // Leaves the backend with its account read and its pause lifted. Whatever the account reading
    // should find, such as sessions or a selected conversation, has to be set in the harness
    // before this call.
    CursorExecutionBackend& start(CursorBackendConnections connections = {}) {
        CursorExecutionBackend& backend = harness.start(std::move(connections));
        harness.readAccount();
        harness.run(backend.setPaused(false));
        return backend;
    }

    // Declared before the harness, so it is built first and destroyed last: the harness uses the
    // installation that lies in this home.
    CursorHome cursor;
    CursorBackendHarness harness;
};

TEST(CursorBackendUsage, TheAllowanceOfATargetComesFromItsReaderForTheBoundAccount) {
    struct Case {
        const char* name;
        bool desktop;
        // Applied after a first good reading was admitted, so each case shows what the second
        // request does to usage that is already published. An empty function changes nothing.
        std::function<void(CursorBackendHarness&, WorkAllowance&)> change;
        std::string result;
        bool usage;
    };
    const Case cases[] = {
        {"a command-line reading", false, {}, "no failure", true},
        {"no included-model flag", false,
         [](CursorBackendHarness&, WorkAllowance& reading) { reading.includedModelEligible.reset(); },
         DataFault(DataFault::invalid).what(), false},
        {"another account's reading", false,
         [](CursorBackendHarness&, WorkAllowance& reading) { reading.accountID = "team:9:user:x"; },
         DataFault(DataFault::invalid).what(), false},
        {"an unreadable account", false,
         [](CursorBackendHarness& harness, WorkAllowance&) { harness.accountFailure = "agent tool missing"; },
         "Cursor account changed or is unavailable", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        UsageBench bench;
        CursorBackendHarness& harness = bench.harness;
        WorkAllowance reading = readingOf(harness, harness.clock->now());
        CursorExecutionBackend& backend =
            bench.start({.allowances = std::make_shared<FixedAllowance>(reading)});
        // A first, good reading is admitted and published.
        harness.run(backend.allowance(harness.cliTarget(), {}));
        // Edits either the reading the backend's reader refers to or the harness's account,
        // without starting again.
        if (testCase.change)
            testCase.change(harness, reading);
        EXPECT_EQ(failureOf(harness, backend.allowance(harness.cliTarget(), {})), testCase.result);
        const CursorSnapshot snapshot = harness.run(backend.snapshot());
        // The row with the unreadable account checks only the message, so its `usage` value is not
        // compared.
        if (testCase.result != "Cursor account changed or is unavailable") {
            EXPECT_EQ(snapshot.usage.qualified, testCase.usage);
        }
    }
}

TEST(CursorBackendUsage, ADesktopTargetWithoutAReaderStillNeedsNativeQualification) {
    UsageBench bench;
    CursorBackendHarness& harness = bench.harness;
    CursorExecutionBackend& backend = bench.start();
    EXPECT_EQ(failureOf(harness, backend.allowance(harness.desktopTarget(), {})),
              "Cursor desktop model routing still needs native qualification");
    // The refusal is also published as the usage of the snapshot, with the same reason that the
    // caller gets.
    EXPECT_EQ(harness.run(backend.snapshot()).usage,
              (AgentCapability{false, "Cursor desktop model routing still needs native qualification"}));
    // The command-line target reads Cursor's cached snapshot.
    const WorkAllowance reading = harness.run(backend.allowance(harness.cliTarget(), {}));
    EXPECT_EQ(reading.accountID, harness.account.id);
}

TEST(CursorBackendUsage, TheConfirmedLimitIsSavedOnlyWithinItsRangeAndAFreshReading) {
    struct Case {
        // Used as the cached limit and as the amount to confirm, so the two match and only the
        // range or the age can decide. The range includes both ends: 1 and 1'000'000'000 are
        // saved, 0 and 1'000'000'001 are not.
        std::int64_t cents;
        double age;
        std::string result;
    };
    const std::string refused = "Bind Brinlow and confirm its included monthly allowance";
    const Case cases[] = {
        {0, 0, refused},
        {1'000'000'001, 0, refused},
        {1, 0, "no failure"},
        {1'000'000'000, 0, "no failure"},
        {150000, 61, "Cursor Plan & Usage is older than 60 seconds; refresh that page before dispatch"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.cents);
        // Starts without a stored confirmation; otherwise the check for a saved one below would
        // also hold after a refusal.
        UsageBench bench(testCase.cents, false);
        bench.snapshot(testCase.age, testCase.cents);
        CursorExecutionBackend& backend = bench.start();
        EXPECT_EQ(failureOf(bench.harness, backend.qualifyUsage(testCase.cents)), testCase.result);
        const std::optional<CursorUsageQualification> saved = bench.harness.stored().usageQualification;
        // A refused amount must leave nothing in the registry, not just report a failure.
        EXPECT_EQ(saved.has_value(), testCase.result == "no failure");
        if (saved) {
            EXPECT_EQ(saved->includedLimitCents, testCase.cents);
        }
    }
}

TEST(CursorBackendUsage, TheExplicitCheckTakesOnlyAFreshDesktopReading) {
    struct Case {
        double age;
        bool accepted;
    };
    // The two pairs stand on either side of the limits: a reading may be up to 1 s in the future
    // and up to 60 s old, both included.
    for (const Case testCase : {Case{-1, true}, Case{-1.001, false}, Case{60, true}, Case{60.001, false}}) {
        SCOPED_TRACE(testCase.age);
        UsageBench bench;
        CursorBackendHarness& harness = bench.harness;
        // The chat is listed and selected before `start`, since that is where the account is read.
        harness.sessions = {
            harness.readChat(CursorBackendHarness::conversation, "Desktop", AgentExecutionSurface::desktop)};
        harness.selectedConversation = std::string(CursorBackendHarness::conversation);
        const auto usage = std::make_shared<AgedDesktopUsage>(harness, testCase.age);
        CursorExecutionBackend& backend = bench.start({.desktopUsage = usage});
        EXPECT_EQ(failureOf(harness, backend.refreshUsageForQualification()),
                  testCase.accepted ? "no failure" : "The native included reading is not fresh");
        // Holds for the refused ages as well: the page is refreshed once by hand before the age of
        // its reading is judged.
        EXPECT_EQ(usage->manualRefreshes, 1);
        if (testCase.accepted) {
            EXPECT_EQ(harness.run(backend.snapshot()).usage, (AgentCapability{true, "Plan & Usage"}));
        }
    }
}

TEST(CursorBackendUsage, TheInventoryTargetPrefersAPreflightedDesktopChat) {
    UsageBench bench;
    CursorBackendHarness& harness = bench.harness;
    harness.store([](CursorRegistryState& state) { state.cliDeliveryVersion = "2026.01.09"; });
    harness.sessions = {
        harness.readChat("00000000-0000-4000-8000-000000000001", "A command-line chat"),
        harness.readChat(CursorBackendHarness::conversation, "Desktop", AgentExecutionSurface::desktop)};
    CursorExecutionBackend& backend = bench.start();
    // The desktop chat is already listed but not yet selected, so being listed alone does not make
    // it the preferred target.
    EXPECT_EQ(harness.run(backend.usageInventoryTarget()),
              harness.cliTarget("00000000-0000-4000-8000-000000000001"))
        << "no desktop chat is preflighted yet";
    harness.selectedConversation = std::string(CursorBackendHarness::conversation);
    // The selection made above takes effect through a new account reading; the same backend then
    // gives the other answer without a restart.
    harness.readAccount();
    EXPECT_EQ(harness.run(backend.usageInventoryTarget()), harness.desktopTarget());
}

TEST(CursorBackendUsage, TheAutomaticRefreshRunsOnlyForAStaleCacheAndIsSpacedOut) {
    UsageBench bench;
    CursorBackendHarness& harness = bench.harness;
    const auto usage = std::make_shared<BusyDesktopUsage>(harness);
    // References to the live fields, so the checks below see the current values after each
    // refresh.
    const int& refreshes = usage->refreshes;
    const std::optional<AgentCapability>& meanwhile = usage->meanwhile;
    CursorExecutionBackend& backend = bench.start({.desktopUsage = usage});
    const auto refresh = [&] { return harness.run(backend.refreshUsageIfNeeded()).reason; };
    EXPECT_EQ(refresh(), "Native usage is fresh");
    EXPECT_EQ(refreshes, 0);

    // One second past the 60 s limit, which makes the cache stale. The failing refresh never
    // replaces this snapshot, so it stays stale for the rest of the test.
    bench.snapshot(61, 150000);
    EXPECT_EQ(refresh(), "Cursor window is busy");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(meanwhile, (AgentCapability{false, "Native usage refresh is unavailable or paused"}));
    // Only 10 s after the failed attempt the backend still waits. The next step of 21 s makes it
    // 31 s, and a new attempt is allowed.
    harness.clock->advance(10);
    EXPECT_EQ(refresh(), "Waiting for Cursor's native usage cache to expire");
    harness.clock->advance(21);
    EXPECT_EQ(refresh(), "Cursor window is busy");
    // The count went from 1 to 2 over two calls, so the call that was told to wait did not reach
    // the page.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(harness.run(backend.snapshot()).usageRefresh,
              (AgentCapability{false, "Cursor window is busy"}));
}

} // namespace corvane::testing::cursorBackendUsageTests
