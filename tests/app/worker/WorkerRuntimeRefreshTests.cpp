// The five-second refresh: sleep detection, the power decision and assertion, the pause carried
// to the native adapters, the account refresh and the poll timing.
#include "app/worker/CursorProcedures.hpp"
#include "app/worker/PowerDecision.hpp"
#include "app/worker/ReportSubmission.hpp"
#include "app/worker/SleepDetection.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/json/Codec.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::workerRuntimeRefreshTests {
namespace {

using testing::run;

// A clock whose awake time moves by `step` at every reading, as a busy machine's would.
class SteppingClock final : public Clock {
public:
    // The wall clock stands still, so whatever the detection finds comes from the other two
    // clocks.
    Date now() const override { return Date{0}; }
    // Every reading moves the time first, so two readings around another call lie exactly one step
    // apart. The method is const, as the interface demands, which is why the field is mutable.
    double uptime() const override {
        awake += step;
        return awake;
    }
    // Derived from the last awake time without stepping it, so the distance between the two clocks
    // is exactly the value of ahead.
    double continuous() const override { return awake + ahead; }

    mutable double awake = 100;
    double ahead = 0; // how far the boot-time clock runs ahead
    double step = 0.001;
};

TEST(SleepDetection, FindsASleepOfOneSecondButNotOnTheFirstLookNorInAWideBracket) {
    SteppingClock clock;
    // With no step, the awake clock stands at 100 and the bracket around a look has no width,
    // leaving ahead as the only thing that changes.
    clock.step = 0;
    SleepDetection detection;
    // A lead of 5 s that exists before the first look is no sleep; only growth between two looks
    // counts.
    clock.ahead = 5;
    EXPECT_FALSE(detection.slept(clock)) << "the first look has nothing to compare";
    EXPECT_FALSE(detection.slept(clock));
    // The lead grows from 5 to 6 s, which is exactly the smallest sleep that is told.
    clock.ahead += 1;
    EXPECT_TRUE(detection.slept(clock)) << "the boot-time clock ran 1 s ahead";
    EXPECT_FALSE(detection.slept(clock)) << "each sleep is told once";

    // The lead grows from 6 to 8 s, but the look that comes next is too imprecise to be used.
    clock.ahead += 2;
    clock.step = 0.01; // a 10 ms bracket
    EXPECT_FALSE(detection.slept(clock));
    // Had the discarded look stored its reading, this one would compare 8 with 8 and find nothing.
    // It still compares with 6 and tells the 2 s sleep.
    clock.step = 0.009;
    EXPECT_TRUE(detection.slept(clock)) << "the discarded look kept the previous reading";
}

// The id and thread are the same for every action, which is enough because no case holds more than
// one. The submission time is empty for an action that was not delivered yet.
ContinuationAction action(ContinuationState state, std::optional<Date> submittedAt) {
    ContinuationAction made;
    made.id = samples::uuid(1);
    made.thread = ConversationRef::fromKey("019a0000-0000-7000-8000-00000000000a");
    made.state = state;
    made.submittedAt = submittedAt;
    return made;
}

TEST(PowerDecision, KeepsAwakeForARecentDeliveryOrForPendingWorkOnACPower) {
    const Date now = Date::fromUnixSeconds(1700000000);
    // The cases are filled by position, so the four flags must stay in this order: paused,
    // keepAwake, enabled, onAC.
    struct Case {
        const char* name;
        bool paused, keepAwake, enabled, onAC;
        std::vector<ContinuationAction> actions;
        // No value means the snapshot has no work queue at all, which differs from a queue without
        // items.
        std::optional<std::vector<WorkState>> items;
        bool expected;
    };
    // A queued delivery keeps the machine awake for less than 90 s, even on battery: 89 s counts
    // and 90 s does not. A pause overrides everything, and a resumed action is no longer a
    // delivery. Otherwise keep-awake and AC power are both needed, together with an enabled
    // continuation, a waiting action or an item that is not terminal.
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
        // The queue is created only for cases that name items, so the others also cover a snapshot
        // without one.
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
        // The power source is passed as a callable, so the decision asks it only when the answer
        // still matters.
        EXPECT_EQ(continuationKeepsAwake(snapshot, now,
                                         [&] {
                                             ++asked;
                                             return onAC;
                                         }),
                  tested.expected)
            << tested.name;
        // Without keep-awake the power cannot change the outcome. The delivery queued 89 s ago,
        // for example, must be decided as true without a single reading.
        if (!tested.keepAwake) {
            EXPECT_EQ(asked, 0) << tested.name << ": the power source is read last";
        }
    }
}

// Adds nothing to the fixture; it gives these tests a suite of their own and a base for the
// variant with a separate blocking thread.
class WorkerRuntimeRefreshTest : public testing::WorkerRuntimeFixture {};

TEST_F(WorkerRuntimeRefreshTest, TheAssertionFollowsThePowerAndIsReportedOnlyWhileGranted) {
    configure();
    keepAwake(true);
    powerSource->onAC = true;
    refresh();
    EXPECT_EQ(power->active(), 1);
    EXPECT_EQ(power->reasons.back(), WorkerRuntime::assertionName);
    EXPECT_TRUE(perform(workerCommand::Snapshot{}).powerAssertion);
    refresh();
    // The list of reasons grows with each assertion taken, so it would reveal a release and retake
    // that the count of active ones hides.
    EXPECT_EQ(power->reasons.size(), 1u) << "no second assertion";

    powerSource->onAC = false;
    refresh();
    EXPECT_EQ(power->active(), 0);
    EXPECT_FALSE(perform(workerCommand::Snapshot{}).powerAssertion);

    // Going to sleep lets the assertion go at once.
    powerSource->onAC = true;
    refresh();
    ASSERT_TRUE(session->willSleep);
    // The power is still AC and keep-awake is on, so only the sleep notice can have caused the
    // release that follows.
    session->willSleep();
    testing::drain(io);
    EXPECT_EQ(power->active(), 0);
}

TEST_F(WorkerRuntimeRefreshTest, AnAssertionThePowerManagerRefusesIsNotReported) {
    runtime = WorkerRuntime::create(cursor, [&] {
        WorkerRuntime::Services refused = services();
        // All conditions for staying awake are met below, so the decision is yes and only this
        // refusal keeps the assertion from being held. What is reported must follow the grant, not
        // the decision.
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
    // The gate keeps the policy change unfinished until the test opens it, so a refresh can run in
    // the middle of the change.
    testing::Gate closing;
    const auto change = holdPolicyChange(closing);
    refresh();
    // The adapters can be paused for two reasons, the user's wish and an open policy change.
    // Checking both values shows that the second does not leak into the first.
    EXPECT_EQ(runtime->nativePaused(), true);
    EXPECT_FALSE(pauseWish());
    closing.open();
    testing::drain(io);
    ASSERT_TRUE(change->done);
    // The end of the change is carried to the adapters by a refresh, so one has to run before the
    // pause is seen to be lifted.
    refresh();
    EXPECT_EQ(runtime->nativePaused(), false);
}

TEST_F(WorkerRuntimeRefreshTest, AWakeOrAChangeOfTheSessionRefreshesAtOnce) {
    configure();
    ASSERT_TRUE(session->didWake);
    ASSERT_TRUE(session->activeChanged);
    // No refresh is called here directly; a finishing time equal to the clock proves that the
    // callback started one and that it completed.
    session->didWake();
    testing::drain(io);
    ASSERT_TRUE(runtime->desktopPollTiming());
    EXPECT_EQ(runtime->desktopPollTiming()->finishedAt, clock.now());

    // Without this second the finishing time of the next refresh would equal the earlier one, and
    // the check could not tell them apart.
    clock.advance(1);
    session->interactive = false;
    session->activeChanged(false);
    testing::drain(io);
    EXPECT_EQ(runtime->desktopPollTiming()->finishedAt, clock.now());
    EXPECT_EQ(runtime->desktopAvailable(), false);
}

// A worker runtime whose blocking work runs on a pool thread of its own, apart from the loop the
// test runs as the main thread.
class WorkerRuntimeApartTest : public WorkerRuntimeRefreshTest {
public:
    // Replaces the runtime the fixture made, changing only where blocking work runs. The pool is a
    // member, so it already exists when this body runs.
    WorkerRuntimeApartTest() {
        runtime = WorkerRuntime::create(cursor, [&] {
            WorkerRuntime::Services apart = services();
            apart.blocking = blocking.get_executor();
            return apart;
        }());
    }
    // The runtime's engines hold the pool's executor: they go before the pool does.
    void TearDown() override {
        // The hook captures local variables of a test body that has already returned, so it is
        // cleared before the stop gives the runtime another chance to ask the session.
        session->duringLook = nullptr;
        // The stop may need work handed back from the pool thread, so the loop is run repeatedly
        // until it is done rather than drained once.
        finish(runtime->stop());
        runtime.reset();
        testing::drain(io);
    }
    // Runs the main loop until the operation has finished.
    template <class T>
    T finish(asio::awaitable<T> operation) {
        // The operation is started on the main loop, which then runs in short slices until it is
        // done. An exception it ended with is thrown again here, in the calling test.
        const auto spawned = testing::spawn(io, std::move(operation));
        EXPECT_TRUE(corvane::testing::eventually([&] { return spawned->done; }, [&] { runLoop(); }));
        if (spawned->error)
            std::rethrow_exception(spawned->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(spawned->value).value();
    }
    // A loop that ran out of work stops: it is restarted for the work the pool hands back.
    void runLoop() {
        io.restart();
        // The slice is short so that the caller's condition is checked again every few
        // milliseconds, even while the loop waits for the pool.
        io.run_for(std::chrono::milliseconds(5));
    }

    // One thread is enough to separate blocking work from the main loop. As a member of the
    // derived class, the pool is destroyed before the fixture's runtime would be, which is why the
    // teardown resets the runtime itself.
    asio::thread_pool blocking{1};
};

// The session is asked on the blocking executor: while the session manager keeps a refresh's
// look unanswered, the main thread goes on serving, as it must to answer a hook, and the refresh
// finishes with the look's answer once it comes.
TEST_F(WorkerRuntimeApartTest, ASessionLookLeftUnansweredHoldsNotTheMainThread) {
    finish(runtime->configure({}));
    // These values are shared between the pool thread that runs the look and the main thread that
    // checks it, hence the atomics.
    std::atomic<int> looksOnMain = 0;
    std::atomic<bool> looking = false;
    std::atomic<bool> answer = false;
    session->interactive = false;
    session->duringLook = [&] {
        // A look on the main thread is counted and let go at once. Waiting there would block the
        // very loop that has to go on, and the test would stall instead of reporting the cause.
        if (io.get_executor().running_in_this_thread()) {
            ++looksOnMain;
            return;
        }
        looking = true;
        corvane::testing::eventually([&] { return answer.load(); });
    };

    // Spawned rather than finished, because the refresh has to be observed while it is still under
    // way.
    const auto refreshed = testing::spawn(io, runtime->refresh(false));
    // Either outcome ends the wait: the look reached the pool thread, or it wrongly ran on the
    // main one, which the next check reports.
    ASSERT_TRUE(
        corvane::testing::eventually([&] { return looking.load() || looksOnMain > 0; }, [&] { runLoop(); }));
    EXPECT_EQ(looksOnMain, 0) << "the session was asked on the main thread";
    bool served = false;
    // Any handler posted to the loop will do: if it runs while the look is unanswered, the main
    // thread is free.
    asio::post(io, [&] { served = true; });
    EXPECT_TRUE(corvane::testing::eventually([&] { return served; }, [&] { runLoop(); }));
    EXPECT_FALSE(refreshed->done) << "finished before the session answered";
    answer = true;
    EXPECT_TRUE(corvane::testing::eventually([&] { return refreshed->done; }, [&] { runLoop(); }));
    // The session was set to not interactive, so this value shows that the refresh used the late
    // answer.
    EXPECT_EQ(runtime->desktopAvailable(), false);
}

TEST_F(WorkerRuntimeRefreshTest, TheStopWaitsForARefreshAWakeStartedAndHoldsNoAssertionAfter) {
    configure();
    keepAwake(true);
    powerSource->onAC = true;
    // The wake's refresh is held in its read of the default profile's allowance.
    useExecutable(installCodexTool());
    profile().account = testing::WorkerFixture::signedIn("acct-1");
    testing::Gate read;
    // The refresh suspends at this gate in the middle of its work, which gives the stop something
    // to wait for.
    profile().beforeAllowance = [&read] { return read.wait(); };
    session->didWake();
    testing::drain(io);
    // Confirms that the wake's refresh has reached the read; otherwise the stop below would be
    // tested against nothing.
    ASSERT_TRUE(read.waiting());

    // Spawned because the stop cannot finish while the gate is closed, and running it to its end
    // here would never return.
    const auto stopped = testing::spawn(io, runtime->stop());
    testing::drain(io);
    EXPECT_FALSE(stopped->done) << "the stop returned while the wake's refresh was under way";
    read.open();
    testing::drain(io);
    ASSERT_TRUE(stopped->done);
    EXPECT_FALSE(stopped->error);
    // Keep-awake and AC power still ask for an assertion, so a refresh that went on without regard
    // to the stop would leave one held.
    EXPECT_EQ(power->active(), 0);
    EXPECT_FALSE(runtime->powerAssertionHeld());
}

TEST_F(WorkerRuntimeRefreshTest, ARefreshWhileStoppingOrUnconfiguredLeavesTheTimingAlone) {
    // Nothing is configured yet, so this refresh must return without recording a time.
    refresh();
    EXPECT_FALSE(runtime->desktopPollTiming());
    configure();
    session->interactive = false;
    refresh();
    ASSERT_TRUE(runtime->desktopPollTiming());
    EXPECT_EQ(runtime->desktopAvailable(), false);
    EXPECT_FALSE(flags().interactive);
    // A copy is taken so that the comparison at the end is with the values from before the stop.
    const DesktopPollTiming timing = *runtime->desktopPollTiming();

    run(io, runtime->stop());
    // The clock moves on so that any timing recorded by the refresh after the stop would differ
    // from the copy.
    clock.advance(10);
    refresh();
    EXPECT_EQ(runtime->desktopPollTiming(), timing);
}

TEST_F(WorkerRuntimeRefreshTest, AFreshCodexObservationSparesTheDefaultProfileForThirtySeconds) {
    configure();
    // The profile's reader is made for an executable that exists.
    const std::filesystem::path tool = installCodexTool();
    useExecutable(tool);
    profile().account = testing::WorkerFixture::signedIn("acct-1");
    refresh();
    EXPECT_EQ(profile().allowanceReads, 1);
    const RoutingSnapshot registered = run(io, runtime->routing()->snapshot());
    ASSERT_EQ(registered.accounts.size(), 1u);
    EXPECT_EQ(registered.accounts.front().product, AgentProduct::codex);

    // An observation spares the profile only while it is younger than 30 s: at 29 s the count
    // stays at 1, and one second later, at exactly 30, the profile is read again.
    clock.advance(29);
    refresh();
    EXPECT_EQ(profile().allowanceReads, 1) << "a 29 s old observation stops the refresh";
    clock.advance(1);
    refresh();
    EXPECT_EQ(profile().allowanceReads, 2) << "a 30 s old one does not";
    const RoutingSnapshot again = run(io, runtime->routing()->snapshot());
    ASSERT_EQ(again.observations.size(), 1u);
    EXPECT_EQ(again.observations.front().capability.reason,
              platformText("Verify the updated Codex Desktop connection"))
        << "the registered account has no transport fingerprint";
}

TEST_F(WorkerRuntimeRefreshTest, TheFirstRefreshFindsNoSleepAndALaterOneRecoversAfterOne) {
    configure();
    // The first cycle clears the request that is already set after configuring, so a later true
    // value can only come from a refresh.
    run(io, runtime->engine()->tick());
    ASSERT_FALSE(flags().recoveryRequested) << "the first cycle took up the recovery request";
    // A paused engine's cycles take up no recovery request: its flag shows whether a refresh
    // asked for one.
    perform(workerCommand::Pause{true});

    // Only the boot-time clock moves during a sleep. Even a lead of 60 s goes unnoticed here
    // because it arose before the first reading was stored.
    clock.sleep(60);
    refresh();
    EXPECT_FALSE(flags().recoveryRequested) << "the first refresh has no earlier reading to compare";
    // An advance moves both clocks by 5 s and leaves their distance unchanged, however much time
    // passes between refreshes.
    clock.advance(5);
    refresh();
    EXPECT_FALSE(flags().recoveryRequested) << "both clocks moved together";
    clock.advance(5);
    // One second of sleep is the smallest that counts, and it is found although 5 s of ordinary
    // time passed as well.
    clock.sleep(1);
    refresh();
    EXPECT_TRUE(flags().recoveryRequested) << "the boot-time clock ran 1 s ahead";
}

// A report source as the refresh sees it: the reports it holds until they are acknowledged, and
// the acknowledgements that fail.
class HeldReports {
public:
    // Counts the listing before it can fail. The caller gets a copy of the list, so acknowledging
    // a report while going through it does not disturb the iteration.
    asio::awaitable<std::vector<WorkReport>> pendingReports() {
        ++listings;
        if (unlistable)
            throw Refusal::unavailable("The reports cannot be read");
        co_return held;
    }
    asio::awaitable<void> acknowledge(WorkReport report) {
        // The attempt is noted before it can fail, so this list holds failed acknowledgements as
        // well; only successful ones remove the report from those held.
        acknowledged.push_back(report.sequence);
        if (failingAcknowledgements.contains(report.sequence))
            throw Refusal::unavailable("The report cannot be marked");
        std::erase(held, report);
        co_return;
    }

    std::vector<WorkReport> held;
    std::set<std::int64_t> failingAcknowledgements;
    std::vector<std::int64_t> acknowledged; // by sequence, in order
    bool unlistable = false;
    int listings = 0;
};

// An engine that takes every report but the ones it is told to refuse.
class ReportTaker {
public:
    // Only a work command that carries a report is accepted: std::get throws for any other kind.
    // The report is noted before the refusal, so the list shows what was offered, not what was
    // taken.
    asio::awaitable<WorkerSnapshot> command(WorkerCommand command) {
        const auto& work = std::get<workerCommand::Work>(command);
        const WorkReport& report = std::get<workQueueCommand::Report>(work.command).report;
        submitted.push_back(report.sequence);
        if (refused.contains(report.sequence))
            throw Refusal::unavailable("The work queue is busy");
        co_return WorkerSnapshot{};
    }

    std::vector<std::int64_t> submitted; // by sequence, in order
    std::set<std::int64_t> refused;
};

// Reports made here differ in their sequence alone, which is what equality and removal then tell
// them apart by.
WorkReport reportNumbered(std::int64_t sequence) {
    WorkReport report;
    report.taskID = samples::uuid(60);
    report.runID = samples::uuid(50);
    report.thread = ConversationRef::fromKey("codex:cli:run");
    report.sequence = sequence;
    return report;
}

TEST(ReportSubmission, AcknowledgesOnlyWhatTheEngineTookAndOffersTheRestAgain) {
    asio::io_context io;
    ReportTaker engine;
    HeldReports source;
    // Each report takes a different path: 1 is taken and acknowledged, 2 is refused by the engine,
    // and 3 is taken but its acknowledgement fails. One failure must not keep the following
    // reports from being offered.
    source.held = {reportNumbered(1), reportNumbered(2), reportNumbered(3)};
    engine.refused = {2};
    source.failingAcknowledgements = {3};

    testing::run(io, submitPendingReports(engine, source));
    EXPECT_EQ(engine.submitted, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(source.acknowledged, (std::vector<std::int64_t>{1, 3}))
        << "the refused report is not acknowledged; the one whose acknowledgement failed was taken";
    EXPECT_EQ(source.held, (std::vector{reportNumbered(2), reportNumbered(3)}));

    // The next round offers both again; now the engine takes them.
    engine.refused.clear();
    source.failingAcknowledgements.clear();
    testing::run(io, submitPendingReports(engine, source));
    // Report 3 reaches the engine twice, although it was taken the first time. Until an
    // acknowledgement succeeds, the engine has to expect the same report again.
    EXPECT_EQ(engine.submitted, (std::vector<std::int64_t>{1, 2, 3, 2, 3}));
    EXPECT_TRUE(source.held.empty());

    // A source that cannot list its reports is passed over.
    source.held = {reportNumbered(4)};
    source.unlistable = true;
    testing::run(io, submitPendingReports(engine, source));
    // The total stays at the 3 reports of the first round and 2 of the second, and the failed
    // listing does not surface as an exception.
    EXPECT_EQ(engine.submitted.size(), 5u);
}

TEST_F(WorkerRuntimeRefreshTest, ANativeReportTheEngineRefusesStaysPendingAtItsRun) {
    // A finished command-line run of the Codex adapter left a report. This release builds no work
    // queue, so the engine refuses every report and each refresh offers it again.
    const std::filesystem::path root = paths.root() / "native/codex";
    AccountContext account;
    account.id = samples::uuid(7);
    account.product = AgentProduct::codex;
    account.nativeAccountID = "acct-1";
    account.owner = static_cast<std::uint32_t>(::getuid());
    NativeSessionRecord owned;
    owned.reference = {AgentProduct::codex, AgentExecutionSurface::cli, account.id, samples::uuid(90)};
    owned.target.thread = ConversationRef(owned.reference);
    owned.account = account;
    // The run id ties the files together: the session lists it, the launch record carries it, the
    // run's folder is named after it, and reportNumbered puts the same id in the report.
    owned.runIDs = {samples::uuid(50)};
    std::filesystem::create_directories(root);
    OwnedSnapshotFile<std::vector<NativeSessionRecord>>(root / "sessions.json").write({owned});
    NativeRunRecord record;
    record.runID = samples::uuid(50);
    record.session = owned;
    record.message = "Work.";
    record.date = clock.now();
    const std::filesystem::path runFolder = root / "runs" / samples::uuid(50).lowercaseText();
    std::filesystem::create_directories(runFolder);
    OwnedSnapshotFile<NativeRunRecord>(runFolder / "launch.json").write(record);
    WorkReport report = reportNumbered(1);
    // The helper's thread is replaced by that of the owning session, so the report belongs to the
    // run it lies beside.
    report.thread = owned.target.thread;
    std::ofstream(runFolder / "pending-report.json") << json::encodeText(report);

    // The files are written before the configuration, so the adapter finds them as a run left
    // behind by an earlier launch.
    configure();
    refresh();
    // The second refresh shows that the first refusal neither removed the report nor marked it.
    refresh();
    EXPECT_EQ(run(io, runtime->native()->pendingReports()), std::vector{report});
    EXPECT_TRUE(std::filesystem::exists(runFolder / "pending-report.json"));
    // The file and the launch record are both checked, because an acknowledgement could show in
    // either place.
    EXPECT_FALSE(OwnedSnapshotFile<NativeRunRecord>(runFolder / "launch.json").read()->acknowledgedReport);
}

} // namespace
} // namespace corvane::workerRuntimeRefreshTests

namespace corvane::workerRuntimeRefreshTests {
namespace {

// Starts from a pair that matches, so that in the loop below the one altered field must be what
// breaks the match.
TEST(MatchesCursorDesktop, NeedsTheSameLocalAccountWithTheDesktopSurface) {
    AgentTargetIdentity identity;
    identity.accountID = "user-1";
    identity.owner = 501;
    identity.dataRoot = "/home/sam/.config/Cursor/User";
    identity.executable = "/opt/cursor/cursor";
    AccountContext account;
    account.product = AgentProduct::cursor;
    account.nativeAccountID = identity.accountID;
    account.owner = identity.owner;
    account.dataRoot = identity.dataRoot;
    account.executable = identity.executable;
    // The command-line surface is listed too, which shows that the desktop has to be among the
    // surfaces but need not be the only one.
    account.surfaces = {AgentExecutionSurface::cli, AgentExecutionSurface::desktop};
    EXPECT_TRUE(CursorProcedures::matchesCursorDesktop(account, identity));

    const std::vector<std::pair<const char*, std::function<void(AccountContext&)>>> differences = {
        {"another product", [](AccountContext& a) { a.product = AgentProduct::codex; }},
        {"another executable", [](AccountContext& a) { a.executable += "2"; }},
        {"another owner", [](AccountContext& a) { a.owner = 502; }},
        {"another data root", [](AccountContext& a) { a.dataRoot += "2"; }},
        {"another account", [](AccountContext& a) { a.nativeAccountID = "user-2"; }},
        {"no desktop surface", [](AccountContext& a) { a.surfaces = {AgentExecutionSurface::cli}; }},
    };
    // Every round alters a fresh copy, so the differences do not add up and each field is shown to
    // matter by itself.
    for (const auto& [name, change] : differences) {
        AccountContext changed = account;
        change(changed);
        EXPECT_FALSE(CursorProcedures::matchesCursorDesktop(changed, identity)) << name;
    }
}

} // namespace
} // namespace corvane::workerRuntimeRefreshTests
