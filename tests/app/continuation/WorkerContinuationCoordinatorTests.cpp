/*
 * Drives a WorkerContinuationCoordinator against a scripted worker and a sleep that ends on
 * request, all on one io_context, so no test waits for time. A test starts or calls the
 * coordinator, drains the context until nothing more can run, and then compares the commands the
 * worker received with the state the coordinator published. Holds and failures are keyed by the
 * worker's running call number, so each test depends on the exact order of the commands before
 * them. The tests cover polling and watching, the rule of one command at a time, late replies, and
 * the page-by-page history load.
 */
#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "domain/core/Refusal.hpp"
#include "tests/app/continuation/ScriptedWorker.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane::workerContinuationCoordinatorTests {
namespace {

using testing::drain;
using testing::ManualSleep;
using testing::run;
using testing::ScriptedWorker;
using testing::spawn;
using Strings = std::vector<std::string>;

// Member order matters: the transport and the sleep function point into worker and sleep, so both
// are declared before the coordinator and outlive the fixture's reference to it.
struct CoordinatorTest : ::testing::Test {
    asio::io_context io;
    ScriptedWorker worker;
    ManualSleep sleep{io};
    std::shared_ptr<WorkerContinuationCoordinator> coordinator = WorkerContinuationCoordinator::create(
        io.get_executor(), io.get_executor(), worker.transport(), sleep.function());

    // These settings are not among the three that start() takes, so a push that loses them shows
    // up as a difference from what the worker reported.
    CoordinatorTest() {
        worker.state.configuration.codexHome = "/home/someone/.codex";
        worker.state.configuration.stopped = true;
        worker.state.configuration.keepAwakeOnAC = true;
        worker.state.issue = "Codex is not signed in";
    }
    ~CoordinatorTest() override {
        // stop() alone leaves the ended coroutines still to be run. Draining finishes them while
        // the worker and the sleep they use still exist.
        coordinator->stop();
        drain(io);
    }

    // The next poll: the sleep between two polls ends.
    void nextPoll() {
        // elapse() only cancels the timers. The drain then runs the poll itself and carries the
        // loop on to its next sleep, if it takes one.
        sleep.elapse();
        drain(io);
    }

    // Returns at once with a handle, so a test can look at the coordinator while the command is
    // still held, and read the outcome from done and error later.
    std::shared_ptr<testing::Spawned<bool>> send(WorkerCommand command) {
        return spawn(io, coordinator->send(std::move(command)));
    }
};

TEST_F(CoordinatorTest, StartsWithASnapshotThenPushesOnlyTheThreeSettingsAndPollsEveryTwoSeconds) {
    EXPECT_FALSE(coordinator->snapshot().get());
    EXPECT_FALSE(coordinator->connected().get());
    EXPECT_TRUE(coordinator->taskHistory().get().empty());

    coordinator->start(true, 45, 9);
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure"}));
    // The pushed configuration is the worker's own, taken from the first snapshot, with just the
    // three settings replaced. This is why the snapshot has to come before the configure.
    ContinuationConfiguration expected;
    expected.codexHome = "/home/someone/.codex";
    expected.stopped = true;
    expected.keepAwakeOnAC = true;
    expected.enabled = true;
    expected.retryMinutes = 45;
    expected.countdownSeconds = 9;
    EXPECT_EQ(worker.commands[1], WorkerCommand(workerCommand::Configure{expected}));
    EXPECT_TRUE(coordinator->connected().get());
    EXPECT_EQ(coordinator->monitorIssue().get(), "Codex is not signed in");
    EXPECT_EQ(coordinator->snapshot().get()->configuration, expected);
    // One interval so far: the loop sleeps after its first refresh, not before it.
    EXPECT_EQ(sleep.intervals, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)}));

    nextPoll();
    nextPoll();
    // The settings have reached the worker by now, so the two polls send no further configure.
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure", "snapshot", "snapshot"}));

    // Started again while polling: one refresh that pushes, and still one poll loop.
    coordinator->start(false, 45, 9);
    drain(io);
    // Four commands before, plus the snapshot and configure of this one refresh.
    EXPECT_EQ(worker.sent.size(), 6u);
    EXPECT_EQ(worker.sent[4], "snapshot");
    EXPECT_EQ(worker.sent[5], "configure");
    EXPECT_EQ(sleep.sleeping(), 1u);
    nextPoll();
    // A second loop would have slept beside the first and brought this to 8.
    EXPECT_EQ(worker.sent.size(), 7u);

    // Stopped: not connected until the next publication, and no more polls.
    coordinator->stop();
    drain(io);
    EXPECT_FALSE(coordinator->connected().get());
    EXPECT_FALSE(coordinator->polling());
    EXPECT_EQ(sleep.sleeping(), 0u);
    EXPECT_EQ(worker.sent.size(), 7u);
    // A refresh asked for directly still works after the stop, and its publication sets the
    // connection back without restarting the loop.
    testing::run(io, coordinator->refresh());
    EXPECT_TRUE(coordinator->connected().get());
}

using Watcher = ContinuationCoordinator::Watcher;

TEST_F(CoordinatorTest, PollsOnlyWhileWatchedAndRefreshesAtOnceWhenWatchedAgain) {
    // The window counts as watching from the start, which is why the test above polls without
    // asking. It has to be switched off before start() for this case.
    coordinator->setWatched(Watcher::window, false);
    coordinator->start(true, 45, 9);
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure"}))
        << "the settings reach the worker all the same";
    EXPECT_EQ(sleep.sleeping(), 0u) << "no timer while nothing is watched";

    // No sleep is elapsed here: the snapshot comes from the change to watched itself, and the loop
    // then takes up its timer.
    coordinator->setWatched(Watcher::window, true);
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure", "snapshot"}));
    EXPECT_EQ(sleep.sleeping(), 1u);
    nextPoll();
    EXPECT_EQ(worker.sent.size(), 4u);

    // Unwatched during the sleep: the poll due then is the last until the next watch.
    coordinator->setWatched(Watcher::window, false);
    nextPoll();
    EXPECT_EQ(worker.sent.size(), 5u);
    EXPECT_EQ(sleep.sleeping(), 0u);

    // Stopped while it waits for a window: the poll ends.
    coordinator->stop();
    drain(io);
    EXPECT_FALSE(coordinator->polling());
    // Watching again after a stop must not revive the loop, so the count stays at 5.
    coordinator->setWatched(Watcher::window, true);
    drain(io);
    EXPECT_EQ(worker.sent.size(), 5u);
}

// The tray shows the worker's state while the dashboard is closed: with no timer, it gets the
// state when it begins to watch and each time the worker tells of a change; a window's poll
// serves both while a window is open.
TEST_F(CoordinatorTest, TheTrayAloneIsServedWhenTheWorkerChangesWithoutATimer) {
    coordinator->setWatched(Watcher::window, false);
    coordinator->start(true, 45, 9);
    drain(io);
    // Drops the snapshot and configure of the start, so the counts below cover only what the
    // watchers and the worker's news cause.
    worker.sent.clear();
    coordinator->workerChanged();
    drain(io);
    EXPECT_TRUE(worker.sent.empty()) << "nothing watches";

    coordinator->setWatched(Watcher::tray, true);
    drain(io);
    EXPECT_EQ(worker.sent, Strings{"snapshot"}) << "the tray's first state at once";
    worker.state.issue = "Codex stopped";
    coordinator->workerChanged();
    drain(io);
    EXPECT_EQ(worker.sent.size(), 2u);
    EXPECT_EQ(coordinator->monitorIssue().get(), "Codex stopped");
    EXPECT_EQ(sleep.sleeping(), 0u) << "no timer for the tray";

    // A window polls for both; the worker's news then asks nothing more.
    coordinator->setWatched(Watcher::window, true);
    drain(io);
    // Three by now: the tray's first state, the news about the issue, and the refresh when the
    // window began to watch.
    EXPECT_EQ(worker.sent.size(), 3u);
    EXPECT_EQ(sleep.sleeping(), 1u);
    coordinator->workerChanged();
    drain(io);
    EXPECT_EQ(worker.sent.size(), 3u);

    // The window closes: the poll due then is its last; the tray is served again on news.
    coordinator->setWatched(Watcher::window, false);
    nextPoll();
    EXPECT_EQ(worker.sent.size(), 4u);
    EXPECT_EQ(sleep.sleeping(), 0u);
    coordinator->workerChanged();
    drain(io);
    EXPECT_EQ(worker.sent.size(), 5u);
    // With the tray gone too, news is ignored again, as at the start of the test.
    coordinator->setWatched(Watcher::tray, false);
    coordinator->workerChanged();
    drain(io);
    EXPECT_EQ(worker.sent.size(), 5u);
}

TEST_F(CoordinatorTest, APollWaitsForACommandAndDropsRepliesACommandOvertook) {
    coordinator->start(false, 30, 5);
    drain(io);
    // Clearing these lists does not reset the worker's call number. The start used calls 0 and 1,
    // so the indexes below go on from there: discover 2, poll 3, discover 4, poll 5, discover 6,
    // poll 7.
    worker.sent.clear();
    worker.commands.clear();

    // A poll that is due while a command waits sends nothing.
    testing::Gate& command = worker.hold(2);
    const auto sent = send(workerCommand::Discover{});
    drain(io);
    EXPECT_TRUE(coordinator->isDispatching());
    // The poll is skipped, not queued: call 3 is still free when the next poll comes.
    nextPoll();
    EXPECT_EQ(worker.sent, (Strings{"discover"}));
    command.open();
    drain(io);
    ASSERT_TRUE(sent->done);

    // A poll reply that arrives after a command started, even one already finished, is dropped.
    testing::Gate& poll = worker.hold(3);
    nextPoll();
    // Set while the poll is held, so the discover's reply is the first to carry it.
    worker.state.issue = "from the poll";
    run(io, coordinator->send(workerCommand::Discover{}));
    EXPECT_EQ(coordinator->monitorIssue().get(), "from the poll");
    // The held poll builds its answer only once its gate opens, so it will carry this text. Seeing
    // it published would mean the late reply was taken.
    worker.state.issue = "stale";
    poll.open();
    drain(io);
    EXPECT_EQ(coordinator->snapshot().get()->issue, "from the poll");

    // A poll failure in the same situation leaves the connection's state alone.
    worker.failures[5] = "worker gone";
    testing::Gate& failing = worker.hold(5);
    nextPoll();
    run(io, coordinator->send(workerCommand::Discover{}));
    failing.open();
    drain(io);
    EXPECT_TRUE(coordinator->connected().get());
    // The text comes from the second discover, which answered while the worker's issue was still
    // "stale". The failed poll added nothing.
    EXPECT_EQ(coordinator->monitorIssue().get(), "stale");

    // Without a command in between, a failure shows as not connected with its description.
    worker.failures[7] = "worker gone";
    nextPoll();
    EXPECT_FALSE(coordinator->connected().get());
    EXPECT_EQ(coordinator->monitorIssue().get(), "worker gone");
    EXPECT_EQ(coordinator->statusLine(), "worker gone"); // though a snapshot is still published
}

TEST_F(CoordinatorTest, AFailedPushLeavesThePollsReplyPublishedAndShowsTheFailure) {
    // Call 0 is the snapshot and call 1 the configure, so only the push fails. The snapshot is
    // published before the push is tried, which is why it remains.
    worker.failures[1] = "configure refused";
    coordinator->start(true, 30, 5);
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure"}));
    EXPECT_TRUE(coordinator->snapshot().get());
    EXPECT_FALSE(coordinator->connected().get());
    EXPECT_EQ(coordinator->monitorIssue().get(), "configure refused");
}

TEST_F(CoordinatorTest, ASettingsChangeMadeWhileACommandWaitsReachesTheWorkerAfterIt) {
    coordinator->start(false, 30, 5);
    drain(io);
    // Call 2 is the discover, after the snapshot and configure of the start.
    testing::Gate& command = worker.hold(2);
    const auto sent = send(workerCommand::Discover{});
    drain(io);

    coordinator->start(true, 60, 12); // the refresh it asks for finds the command in flight
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure", "discover"}));
    command.open();
    drain(io);

    // The new settings are kept until a refresh can run. The end of the command does not push
    // them; the next poll does, after its snapshot.
    nextPoll();
    EXPECT_EQ(worker.sent, (Strings{"snapshot", "configure", "discover", "snapshot", "configure"}));
    EXPECT_TRUE(worker.state.configuration.enabled);
    EXPECT_EQ(worker.state.configuration.retryMinutes, 60);
    EXPECT_EQ(worker.state.configuration.countdownSeconds, 12);
    nextPoll();
    EXPECT_EQ(worker.sent.back(), "snapshot"); // pushed once
}

TEST_F(CoordinatorTest, SendsOneCommandAtATime) {
    // Nothing is started here, so no polls run and the first command is call 0.
    testing::Gate& first = worker.hold(0);
    const auto waiting = send(workerCommand::Discover{});
    drain(io);
    EXPECT_TRUE(coordinator->commandInFlight().get());
    // The revision goes up when a command is accepted, before its reply. The refused one below
    // leaves it at 1.
    EXPECT_EQ(coordinator->mutationRevision().get(), 1);

    const auto refused = send(workerCommand::Discover{});
    drain(io);
    ASSERT_TRUE(refused->done);
    try {
        std::rethrow_exception(refused->error);
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.kind(), Refusal::Kind::unavailable);
        EXPECT_STREQ(failure.what(), "Another action is finishing. Try again shortly.");
    }
    // A refusal goes to its caller alone. It neither sets the shared result nor ends the command
    // in flight.
    EXPECT_FALSE(coordinator->lastResult().get());
    EXPECT_TRUE(coordinator->commandInFlight().get());
    EXPECT_EQ(coordinator->mutationRevision().get(), 1);
    // The fire-and-forget commands send nothing meanwhile.
    coordinator->expedite(samples::uuid(1));
    coordinator->discover();
    drain(io);
    EXPECT_EQ(worker.sent, (Strings{"discover"}));

    first.open();
    drain(io);
    ASSERT_TRUE(waiting->done);
    EXPECT_FALSE(waiting->error);
    // The command's answer is the snapshot published.
    EXPECT_EQ(coordinator->snapshot().get(), worker.answer());
    EXPECT_EQ(coordinator->lastResult().get(), "Updated");
    EXPECT_FALSE(coordinator->commandInFlight().get());

    // A failure reaches the caller, and `lastResult` alone for a fire-and-forget command.
    worker.failures[1] = "No such action";
    coordinator->expedite(samples::uuid(1));
    drain(io);
    // This is call 1 although three commands were tried meanwhile: the refused ones never reached
    // the worker and used up no number.
    EXPECT_EQ(worker.commands[1], WorkerCommand(workerCommand::Expedite{samples::uuid(1)}));
    EXPECT_EQ(coordinator->lastResult().get(), "No such action");
    EXPECT_FALSE(coordinator->commandInFlight().get());
    worker.failures[2] = "Work distribution and Cursor auto-resume are not available in v1";
    const auto failed = send(workerCommand::Cancel{samples::uuid(2)});
    drain(io);
    EXPECT_THROW(std::rethrow_exception(failed->error), Error);
    EXPECT_EQ(coordinator->lastResult().get(),
              "Work distribution and Cursor auto-resume are not available in v1");
}

TEST_F(CoordinatorTest, EachPublishedSnapshotComesWithItsSummary) {
    // Observers of the snapshot read the summary of the snapshot they are told of.
    std::vector<bool> current;
    // Notes at the moment of notification whether the summary already matches the snapshot.
    // Updating the summary after notifying would record false here.
    const auto observer = coordinator->snapshot().changed().connect([&] {
        current.push_back(coordinator->summary() == ContinuationSummary::of(coordinator->snapshot().get()));
    });
    ContinuationAction first = samples::action("thread-1", Date{300});
    first.id = samples::uuid(1);
    worker.state.actions = {first};
    run(io, coordinator->refresh());
    EXPECT_EQ(coordinator->summary().nextResume(), Date{300});

    // A command's reply, published by the time the caller resumes: the caller reads it there.
    ContinuationAction sooner = samples::action("thread-2", Date{200});
    sooner.id = samples::uuid(2);
    sooner.state = ContinuationState::dispatching;
    worker.state.actions.push_back(sooner);
    std::optional<std::vector<ContinuationAction>> answered;
    // The coordinator and the result pointer are passed as parameters, which the coroutine frame
    // keeps. Captures would belong to the temporary lambda, which is gone before the coroutine
    // resumes.
    const auto sent = testing::spawn(
        io,
        [](std::shared_ptr<WorkerContinuationCoordinator> sender,
           std::optional<std::vector<ContinuationAction>>* read) -> boost::asio::awaitable<void> {
            const WorkerCommand discover = workerCommand::Discover{};
            co_await sender->send(discover);
            *read = sender->snapshot().get()->actions;
        }(coordinator, &answered));
    drain(io);
    ASSERT_TRUE(sent->done);
    EXPECT_EQ(answered, worker.state.actions);
    // The second action is due earlier, at 200, but it is being delivered and so no longer
    // pending. The next resume stays at 300.
    EXPECT_EQ(coordinator->summary().nextResume(), Date{300});
    // No command is in flight any more; the action under delivery is enough to count as
    // dispatching.
    EXPECT_TRUE(coordinator->isDispatching());

    worker.state.actions = {};
    run(io, coordinator->refresh());
    EXPECT_EQ(coordinator->summary(), ContinuationSummary{});
    EXPECT_FALSE(coordinator->isDispatching());
    // One entry for each publication: the refresh, the command's reply and the last refresh.
    EXPECT_EQ(current, (std::vector<bool>{true, true, true}));
}

TEST_F(CoordinatorTest, MergesEachSnapshotsQueueIntoTheHistoryAndNotifiesEveryPublication) {
    int snapshots = 0;
    int historyChanges = 0;
    const auto snapshotObserver = coordinator->snapshot().changed().connect([&] { ++snapshots; });
    const auto historyObserver = coordinator->taskHistory().changed().connect([&] { ++historyChanges; });

    WorkerSnapshot snapshot;
    snapshot.workQueue = WorkQueueSnapshot{.items = {samples::item(1, "a"), samples::item(2, "b")}};
    coordinator->apply(snapshot);
    coordinator->apply(snapshot); // equal, yet published again
    EXPECT_EQ(snapshots, 2);
    // Two snapshots of two items each give four changes, so merging an item that is already there
    // unchanged still notifies.
    EXPECT_EQ(historyChanges, 4);

    WorkItem changed = samples::item(2, "b", WorkState::running);
    snapshot.workQueue =
        WorkQueueSnapshot{.currentTask = samples::item(4, "d"), .items = {samples::item(3, "c"), changed}};
    coordinator->apply(snapshot);
    // Item 2 is replaced where it stood and item 3 is appended. The current task comes after the
    // listed items, and item 1 stays though the new queue no longer has it.
    EXPECT_EQ(coordinator->taskHistory().get(),
              (std::vector<WorkItem>{samples::item(1, "a"), changed, samples::item(3, "c"),
                                     samples::item(4, "d")}));

    // A snapshot without a queue leaves the history as it is.
    coordinator->apply(WorkerSnapshot{});
    EXPECT_EQ(coordinator->taskHistory().get().size(), 4u);
}

// Builds items with the ids 1 to count in order, so an item's place in the queue can be told from
// its id.
std::vector<WorkItem> queueOf(unsigned count) {
    std::vector<WorkItem> items;
    for (unsigned index = 1; index <= count; ++index)
        items.push_back(samples::item(index, "thread-" + std::to_string(index)));
    return items;
}

TEST_F(CoordinatorTest, LoadsTheHistoryPageByPageAndPutsThePageBack) {
    struct Case {
        unsigned items;
        std::int64_t shownOffset;
        Strings sent;
    };
    // With 25 items and pages of 10 the walk asks for offsets 0, 10 and 20, then asks for 10 again
    // to put back the page that was shown. An empty queue still takes one request to find that
    // out, and one to restore.
    for (const Case& each : {Case{25, 10, {"workPage 0", "workPage 10", "workPage 20", "workPage 10"}},
                             Case{0, 0, {"workPage 0", "workPage 0"}}}) {
        SCOPED_TRACE(each.items);
        worker.queue = queueOf(each.items);
        worker.page = each.shownOffset;
        // Publishes the shown offset first, since the coordinator can only put back a page it
        // knows of.
        coordinator->apply(worker.answer());
        worker.sent.clear();

        run(io, coordinator->loadTaskHistory());
        EXPECT_EQ(worker.sent, each.sent);
        // The walk replaces the history instead of merging into it: the second case begins with
        // the 25 tasks of the first and has to end with none.
        EXPECT_EQ(coordinator->taskHistory().get(), *worker.queue);
        EXPECT_EQ(coordinator->snapshot().get()->workQueue->offset, each.shownOffset);
        EXPECT_FALSE(coordinator->loadingHistory().get());
    }
}

TEST_F(CoordinatorTest, AnItemSeenOnTwoPagesIsListedOnceWhereItWasFirstSeen) {
    worker.queue = queueOf(15);
    // Call 0 delivers the first page with items 1 to 10. The second page is held, so the queue can
    // change between the two.
    testing::Gate& secondPage = worker.hold(1);
    const auto load = spawn(io, coordinator->loadTaskHistory());
    drain(io);
    // Item 10 moves from the end of the first page to the second.
    std::rotate(worker.queue->begin() + 9, worker.queue->begin() + 10, worker.queue->begin() + 11);
    secondPage.open();
    drain(io);
    ASSERT_TRUE(load->done);
    const auto& history = coordinator->taskHistory().get();
    // The second page now holds 10, 12, 13, 14 and 15, which makes 14 different items. The
    // fifteenth is item 11, which moved onto the first page and is merged in when that page is put
    // back.
    ASSERT_EQ(history.size(), 15u);
    EXPECT_EQ(history[9].id, samples::uuid(10));
}

TEST_F(CoordinatorTest, ACommandDuringTheLoadKeepsTheHistoryAndTheRestoredPageUnpublished) {
    worker.queue = queueOf(3);
    coordinator->apply(worker.answer());
    const auto before = coordinator->taskHistory().get();
    worker.queue = queueOf(5);
    // Call 0 is the load's first page, since apply() sends nothing to the worker.
    testing::Gate& page = worker.hold(0);
    const auto load = spawn(io, coordinator->loadTaskHistory());
    drain(io);
    EXPECT_TRUE(coordinator->loadingHistory().get());

    // A second load while one runs returns at once and sends nothing.
    run(io, coordinator->loadTaskHistory());
    EXPECT_EQ(worker.sent.size(), 1u);

    worker.state.issue = "after the command";
    // The command's reply then lists items 1 and 2, which the history already has, so merging it
    // changes nothing. A load that went on to replace the history would leave 2 items instead of
    // 3.
    worker.queue = queueOf(2);
    run(io, coordinator->send(workerCommand::Discover{}));
    const auto published = coordinator->snapshot().get();
    page.open();
    drain(io);
    ASSERT_TRUE(load->done);
    EXPECT_FALSE(load->error);
    // The page is still put back after the command, but no error is raised: being overtaken ends
    // the load quietly.
    EXPECT_EQ(worker.sent, (Strings{"workPage 0", "discover", "workPage 0"}));
    EXPECT_EQ(coordinator->taskHistory().get(), before);
    EXPECT_EQ(coordinator->snapshot().get(), published);
}

TEST_F(CoordinatorTest, AFailedLoadPutsThePageBackOnceMoreAndThrows) {
    struct Case {
        const char* name;
        // When absent, the worker's snapshots carry no work queue, and the load has nothing to
        // walk.
        std::optional<std::vector<WorkItem>> queue;
        std::optional<std::size_t> failingCall; // counted from the load's first request
        Strings sent;
        std::string thrown;
    };
    // The restore is sent after a failure too, and the caller gets the first error. In the last
    // case 5 items fit on one page, so call 1 is the restore itself; it fails and is tried once
    // more, which gives three requests for page 0.
    for (const Case& each :
         {Case{"a failing page", queueOf(25), 1, {"workPage 0", "workPage 10", "workPage 0"}, "failed"},
          Case{"no queue",
               std::nullopt,
               std::nullopt,
               {"workPage 0", "workPage 0"},
               "Task history is unavailable"},
          Case{"a failing restore", queueOf(5), 1, {"workPage 0", "workPage 0", "workPage 0"}, "failed"}}) {
        SCOPED_TRACE(each.name);
        worker.queue = each.queue;
        worker.page = 0;
        worker.sent.clear();
        // The worker's call number runs on through the cases, so the failing index is added to
        // where it stands now.
        if (each.failingCall)
            worker.failures[worker.calls + *each.failingCall] = "failed";
        const auto load = spawn(io, coordinator->loadTaskHistory());
        drain(io);
        ASSERT_TRUE(load->done);
        EXPECT_EQ(worker.sent, each.sent);
        try {
            std::rethrow_exception(load->error);
        } catch (const std::exception& failure) {
            EXPECT_EQ(failure.what(), each.thrown);
        }
        // The loading flag has to be cleared on failure as well, or later loads would return at
        // once. The error goes to the caller and not to lastResult, which commands set.
        EXPECT_FALSE(coordinator->loadingHistory().get());
        EXPECT_FALSE(coordinator->lastResult().get());
    }
    // Only the walk that completed (before its restore failed) replaced the history.
    EXPECT_EQ(coordinator->taskHistory().get(), queueOf(5));
}

} // namespace
} // namespace corvane::workerContinuationCoordinatorTests
