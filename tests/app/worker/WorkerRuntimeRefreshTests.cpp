// The five-second refresh: sleep detection, the power decision and assertion, the pause carried
// to the native adapters, the account refresh and the poll timing.
#include "app/worker/PowerDecision.hpp"
#include "app/worker/SleepDetection.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::workerRuntimeRefreshTests {
namespace {

using testing::run;

// A clock whose awake time moves by `step` at every reading, as a busy machine's would.
class SteppingClock final : public Clock {
public:
    Date now() const override { return Date{0}; }
    double uptime() const override {
        awake += step;
        return awake;
    }
    double continuous() const override { return awake + ahead; }

    mutable double awake = 100;
    double ahead = 0; // how far the boot-time clock runs ahead
    double step = 0.001;
};

TEST(SleepDetection, FindsASleepOfOneSecondButNotOnTheFirstLookNorInAWideBracket) {
    SteppingClock clock;
    clock.step = 0;
    SleepDetection detection;
    clock.ahead = 5;
    EXPECT_FALSE(detection.slept(clock)) << "the first look has nothing to compare";
    EXPECT_FALSE(detection.slept(clock));
    clock.ahead += 1;
    EXPECT_TRUE(detection.slept(clock)) << "the boot-time clock ran 1 s ahead";
    EXPECT_FALSE(detection.slept(clock)) << "each sleep is told once";

    clock.ahead += 2;
    clock.step = 0.01; // a 10 ms bracket
    EXPECT_FALSE(detection.slept(clock));
    clock.step = 0.009;
    EXPECT_TRUE(detection.slept(clock)) << "the discarded look kept the previous reading";
}

ContinuationAction action(ContinuationState state, std::optional<Date> submittedAt) {
    ContinuationAction made;
    made.id = samples::uuid(1);
    made.thread = "019a0000-0000-7000-8000-00000000000a";
    made.state = state;
    made.submittedAt = submittedAt;
    return made;
}

TEST(PowerDecision, KeepsAwakeForARecentDeliveryOrForPendingWorkOnACPower) {
    const Date now = Date::fromUnixSeconds(1700000000);
    struct Case {
        const char* name;
        bool paused, keepAwake, enabled, onAC;
        std::vector<ContinuationAction> actions;
        std::optional<std::vector<WorkState>> items;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"queued 89 s ago, on battery",
         false,
         false,
         false,
         false,
         {action(ContinuationState::queued, now.advanced(-89))},
         std::nullopt,
         true},
        {"queued 90 s ago, on battery",
         false,
         false,
         false,
         false,
         {action(ContinuationState::queued, now.advanced(-90))},
         std::nullopt,
         false},
        {"dispatching 10 s ago, paused",
         true,
         true,
         true,
         true,
         {action(ContinuationState::dispatching, now.advanced(-10))},
         std::nullopt,
         false},
        {"resumed 10 s ago",
         false,
         false,
         false,
         false,
         {action(ContinuationState::resumed, now.advanced(-10))},
         std::nullopt,
         false},
        {"enabled alone on AC with keep-awake", false, true, true, true, {}, std::nullopt, true},
        {"enabled on battery with keep-awake", false, true, true, false, {}, std::nullopt, false},
        {"enabled on AC without keep-awake", false, false, true, true, {}, std::nullopt, false},
        {"a waiting action on AC",
         false,
         true,
         false,
         true,
         {action(ContinuationState::waiting, std::nullopt)},
         std::nullopt,
         true},
        {"an item needing review on AC",
         false,
         true,
         false,
         true,
         {},
         std::vector<WorkState>{WorkState::completed, WorkState::needsReview},
         true},
        {"an all-terminal queue on AC",
         false,
         true,
         false,
         true,
         {},
         std::vector<WorkState>{WorkState::completed, WorkState::cancelled},
         false},
    };
    for (const Case& tested : cases) {
        WorkerSnapshot snapshot;
        snapshot.configuration.paused = tested.paused;
        snapshot.configuration.keepAwakeOnAC = tested.keepAwake;
        snapshot.configuration.enabled = tested.enabled;
        snapshot.actions = tested.actions;
        if (tested.items) {
            snapshot.workQueue.emplace();
            for (const WorkState state : *tested.items) {
                WorkItem item;
                item.state = state;
                snapshot.workQueue->items.push_back(item);
            }
        }
        int asked = 0;
        const bool onAC = tested.onAC;
        EXPECT_EQ(continuationKeepsAwake(snapshot, now,
                                         [&] {
                                             ++asked;
                                             return onAC;
                                         }),
                  tested.expected)
            << tested.name;
        if (!tested.keepAwake) {
            EXPECT_EQ(asked, 0) << tested.name << ": the power source is read last";
        }
    }
}

class WorkerRuntimeRefreshTest : public testing::WorkerRuntimeFixture {
public:
    // Automatic resuming and keep-awake on AC as given, through the worker's own configure.
    void keepAwake(bool enabled) {
        ContinuationConfiguration configuration = perform(workerCommand::Snapshot{}).configuration;
        configuration.keepAwakeOnAC = true;
        configuration.enabled = enabled;
        perform(workerCommand::Configure{configuration});
    }
};

TEST_F(WorkerRuntimeRefreshTest, TheAssertionFollowsThePowerAndIsReportedOnlyWhileGranted) {
    configure();
    keepAwake(true);
    powerSource->onAC = true;
    refresh();
    EXPECT_EQ(power->active(), 1);
    EXPECT_EQ(power->reasons.back(), WorkerRuntime::assertionName);
    EXPECT_TRUE(perform(workerCommand::Snapshot{}).powerAssertion);
    refresh();
    EXPECT_EQ(power->reasons.size(), 1u) << "no second assertion";

    powerSource->onAC = false;
    refresh();
    EXPECT_EQ(power->active(), 0);
    EXPECT_FALSE(perform(workerCommand::Snapshot{}).powerAssertion);

    // Going to sleep lets the assertion go at once.
    powerSource->onAC = true;
    refresh();
    ASSERT_TRUE(session->willSleep);
    session->willSleep();
    testing::drain(io);
    EXPECT_EQ(power->active(), 0);
}

TEST_F(WorkerRuntimeRefreshTest, AnAssertionThePowerManagerRefusesIsNotReported) {
    runtime = WorkerRuntime::create(cursor, [&] {
        WorkerRuntime::Services refused = services();
        refused.power = std::make_shared<platform::UnmanagedPowerAssertion>();
        return refused;
    }());
    configure();
    keepAwake(true);
    powerSource->onAC = true;
    refresh();
    EXPECT_FALSE(runtime->powerAssertionHeld());
    EXPECT_FALSE(perform(workerCommand::Snapshot{}).powerAssertion);
}

TEST_F(WorkerRuntimeRefreshTest, AnOpenPolicyChangePausesTheNativeAdaptersWithoutThePauseWish) {
    configure();
    runtime->guards().nativePolicyUpdates = 1;
    refresh();
    EXPECT_EQ(runtime->nativePaused(), true);
    EXPECT_FALSE(runtime->guards().desiredPause);
    runtime->guards().nativePolicyUpdates = 0;
    refresh();
    EXPECT_EQ(runtime->nativePaused(), false);
}

TEST_F(WorkerRuntimeRefreshTest, AWakeOrAChangeOfTheSessionRefreshesAtOnce) {
    configure();
    ASSERT_TRUE(session->didWake);
    ASSERT_TRUE(session->activeChanged);
    session->didWake();
    testing::drain(io);
    ASSERT_TRUE(runtime->desktopPollTiming());
    EXPECT_EQ(runtime->desktopPollTiming()->finishedAt, clock.now());

    clock.advance(1);
    session->interactive = false;
    session->activeChanged(false);
    testing::drain(io);
    EXPECT_EQ(runtime->desktopPollTiming()->finishedAt, clock.now());
    EXPECT_EQ(runtime->desktopAvailable(), false);
}

TEST_F(WorkerRuntimeRefreshTest, ARefreshWhileStoppingOrUnconfiguredLeavesTheTimingAlone) {
    refresh();
    EXPECT_FALSE(runtime->desktopPollTiming());
    configure();
    session->interactive = false;
    refresh();
    ASSERT_TRUE(runtime->desktopPollTiming());
    EXPECT_EQ(runtime->desktopAvailable(), false);
    EXPECT_FALSE(flags().interactive);
    const DesktopPollTiming timing = *runtime->desktopPollTiming();

    run(io, runtime->stop());
    clock.advance(10);
    refresh();
    EXPECT_EQ(runtime->desktopPollTiming(), timing);
}

TEST_F(WorkerRuntimeRefreshTest, AFreshCodexObservationSparesTheDefaultProfileForThirtySeconds) {
    configure();
    // The profile's reader is made for an executable that exists.
    const std::filesystem::path tool = folder / "tools/codex";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(testing::builtProgram("fake-codex"), tool);
    ContinuationConfiguration configuration = perform(workerCommand::Snapshot{}).configuration;
    configuration.executable = tool.string();
    perform(workerCommand::Configure{configuration});
    profile().account = testing::WorkerFixture::signedIn("acct-1");
    refresh();
    EXPECT_EQ(profile().allowanceReads, 1);
    const RoutingSnapshot registered = run(io, runtime->routing()->snapshot());
    ASSERT_EQ(registered.accounts.size(), 1u);
    EXPECT_EQ(registered.accounts.front().product, AgentProduct::codex);

    clock.advance(29);
    refresh();
    EXPECT_EQ(profile().allowanceReads, 1) << "a 29 s old observation stops the refresh";
    clock.advance(1);
    refresh();
    EXPECT_EQ(profile().allowanceReads, 2) << "a 30 s old one does not";
    const RoutingSnapshot again = run(io, runtime->routing()->snapshot());
    ASSERT_EQ(again.observations.size(), 1u);
    EXPECT_EQ(again.observations.front().capability.reason, "Verify the updated Codex Desktop connection")
        << "the registered account has no transport fingerprint";
}

} // namespace
} // namespace corvane::workerRuntimeRefreshTests
