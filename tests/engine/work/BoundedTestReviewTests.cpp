/*
 * Drives reviewRemainingDispatch through a whole work queue engine: a two-step bounded test that
 * was closed or has expired is reopened for its second send once its first step is shown to be
 * stopped. Cases plant a journal, start the engine with a desktop, ask for a review, and compare
 * the outcome with the engine's item or the bytes on disk. The review waits while the source chat
 * is observed, so some cases park that chat, change the queue meanwhile and then release it. The
 * fixture's chat states and stop answers can be changed after the start to shape what the review
 * finds.
 */
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::boundedTestReviewTests {
namespace {

using samples::uuid;

// One text covers many broken rules, so a refused case shows only that some rule was broken. The
// cases therefore change one thing at a time from a request that is accepted.
const std::string refused =
    "invalid: Review the closed test's exact stopped source, unchanged destination and one remaining intent";
const std::string sourceNotStopped =
    "unavailable: The original source stop is no longer verified; retain its ownership";
const std::string changedDuringReview = "unavailable: Test changed during review; recheck before approving";
// Also the reason the engine itself stores when the desktop goes away, which
// reopensTheTestForItsRemainingSend relies on.
const std::string closedBefore = "Desktop became unavailable; review a new bounded test";

// A two-target bounded test of task 1 whose first step ran in chat-a and stopped there with a
// progress checkpoint, then closed; the chat still shows that stopped turn in its workspace. Task
// 2 is the same test on chat-c.
class BoundedTestReviewTest : public work::QueueEngineFixture {
public:
    // Members are initialised in order of declaration: the folders and the account come before the
    // targets that use them. `queue` belongs to the base class and so exists before all of these.
    std::string workspaceA = folderAt("ws-a");
    std::string workspaceC = folderAt("ws-c");
    Uuid account = registerAccount(7);
    WorkTarget chatA = work::codexChat(queue, "chat-a", workspaceA);
    WorkTarget chatB = destination();
    WorkTarget chatC = work::codexChat(queue, "chat-c", workspaceC);
    std::vector<std::string> stopChecks;
    bool sourceStopped = true;

    BoundedTestReviewTest() {
        // Reads sourceStopped through `this` when it is asked, so a case can change the answer
        // after the engine has started.
        boundSourceStop = [this](WorkTarget target, std::string turn,
                                 ContinuationConfiguration) -> asio::awaitable<bool> {
            stopChecks.push_back(target.thread.key() + " " + turn);
            co_return sourceStopped;
        };
        // The two sources get a chat state. chat-b, the destination of both tests, has none, and a
        // review can still succeed.
        for (const auto& [chat, workspace] :
             {std::pair{chatA.thread, workspaceA}, {chatC.thread, workspaceC}}) {
            CodexThreadState thread{.id = chat};
            // The same turn as the run's observedTurn in steppedTest(); a chat that shows a later
            // turn is refused.
            thread.latestTurn = "turn-1";
            world.chats[chat.key()] = CodexWorkState{
                .thread = thread, .workspace = workspace, .phase = CodexWorkState::Phase::completed};
        }
    }

    std::string folderAt(const std::string& name) { return queue.directory(name); }

    WorkTarget destination() {
        WorkTarget target = work::codexChat(queue, "chat-b", folderAt("ws-b"));
        // A review needs this account on the destination; without it the destination counts as
        // unavailable.
        target.accountContextID = account;
        return target;
    }

    // The IDs follow from the task's number: task 1 has run uuid(10) and bounds uuid(101), task 2
    // has uuid(20) and uuid(102). reviewOf() repeats this arithmetic, so the two must change
    // together.
    WorkItem steppedTest(unsigned id, const WorkTarget& source) const {
        WorkItem item = work::task(id, source.thread.key(), WorkState::waiting);
        WorkRun run = work::sentRun(10 * id, source.thread.key());
        run.delivery.observedTurn = "turn-1";
        run.finishedAt = clock.now().advanced(-60);
        // `final` is not set, because a first step that reported a final result cannot be
        // reviewed.
        WorkReport progress;
        progress.taskID = item.id;
        progress.runID = run.id;
        progress.thread = source.thread;
        progress.sequence = 1;
        progress.checkpoint.completed = "Step one done";
        progress.checkpoint.workspaceRevision = "r1";
        run.report = progress;
        run.lastSequence = 1;
        // Must equal the checkpoint in the run's report; a task whose checkpoint has moved on is
        // refused.
        item.checkpoint = run.report->checkpoint;
        item.runs = {run};
        // Two approved sends and one run leave exactly one send. The deadline is still 300 seconds
        // ahead, so the test is shut by its closed reason and not by expiry.
        item.dispatchBounds = WorkDispatchBounds{.id = uuid(100 + id),
                                                 .targets = {source, chatB},
                                                 .approvedDispatches = 2,
                                                 .expiresAt = clock.now().advanced(300),
                                                 .closedReason = closedBefore};
        return item;
    }

    // Plants the two tests, changed as given, and starts the engine with the desktop available.
    WorkQueueEngine& startTests(const std::function<void(WorkQueueSnapshot&)>& change = nullptr) {
        WorkQueueSnapshot planted;
        // The order matters to the cases that change the plan: targets[1] is the destination
        // chat-b, and items[0] is task 1.
        planted.targets = {chatA, chatB, chatC};
        planted.items = {steppedTest(1, chatA), steppedTest(2, chatC)};
        if (change)
            change(planted);
        queue.plant(planted);
        WorkQueueEngine& started = start();
        // Without an active desktop the engine refuses the review.
        run(io, started.setInteractive(true));
        return started;
    }

    // The default of 1800 seconds lies well inside the hour that a new deadline may reach. The
    // review ID, uuid(201) for task 1, becomes the ID of the reopened bounds.
    BoundedTestReview reviewOf(unsigned task, double seconds = 1800) const {
        return BoundedTestReview{.taskID = uuid(task),
                                 .boundsID = uuid(100 + task),
                                 .completedRunID = uuid(10 * task),
                                 .reviewID = uuid(200 + task),
                                 .expiresAt = clock.now().advanced(seconds)};
    }

    std::string review(const BoundedTestReview& request, ContinuationConfiguration configuration = {}) {
        return failureOf(io, queueEngine->reviewRemainingDispatch(request, std::move(configuration)));
    }
};

TEST_F(BoundedTestReviewTest, reopensTheTestForItsRemainingSend) {
    startTests();
    // Computed again rather than read from the engine; the clock has not moved since the planting,
    // so the two deadlines are equal.
    const Date before = steppedTest(1, chatA).dispatchBounds->expiresAt;
    ASSERT_EQ(review(reviewOf(1)), "");

    const WorkItem reviewed = *run(io, queueEngine->item(uuid(1)));
    EXPECT_EQ(reviewed.state, WorkState::queued);
    EXPECT_EQ(reviewed.reason, "Remaining desktop test step reviewed; one original intent remains");
    const WorkDispatchBounds& bounds = *reviewed.dispatchBounds;
    // The bounds take the review's ID, and the old ID, uuid(101), moves into the history with the
    // old deadline, the old reason, the time of the review and the completed run.
    EXPECT_EQ(bounds.id, uuid(201));
    EXPECT_EQ(bounds.expiresAt, clock.now().advanced(1800));
    EXPECT_EQ(bounds.closedReason, std::nullopt);
    // Stays at two: the review grants no further send, it frees the one that was left.
    EXPECT_EQ(bounds.approvedDispatches, 2);
    EXPECT_EQ(bounds.reviewHistory,
              (std::vector{WorkDispatchReview{uuid(101), before, closedBefore, clock.now(), uuid(10)}}));
    EXPECT_EQ(queue.stored().items[0], reviewed);
    // One question, about the source and the turn its run was seen in; the destination is not
    // asked about.
    EXPECT_EQ(stopChecks, std::vector<std::string>{"chat-a turn-1"});

    // The reopened test is open in the full sense: losing the desktop closes it again, in memory
    // and on disk.
    run(io, queueEngine->setInteractive(false));
    EXPECT_EQ(run(io, queueEngine->item(uuid(1)))->dispatchBounds->closedReason, closedBefore);
    EXPECT_EQ(queue.stored().items[0].dispatchBounds->closedReason, closedBefore);
}

TEST_F(BoundedTestReviewTest, reviewsOnlyAClosedOrExpiredFirstStepWithANewShortDeadline) {
    // Makes `count` earlier reviews with the IDs uuid(301) and up, so history(1) holds the very ID
    // that one case asks for again.
    const auto history = [](unsigned count) {
        std::vector<WorkDispatchReview> reviews;
        for (unsigned n = 1; n <= count; ++n)
            reviews.push_back(
                WorkDispatchReview{uuid(300 + n), Date{100}, "Bounded test expired", Date{50}, uuid(10)});
        return reviews;
    };
    struct Case {
        const char* name;
        std::function<void(WorkItem&)> change;
        std::function<void(BoundedTestReview&)> ask;
        std::string outcome;
    };
    // A generic lambda, so the same object serves as a change of the task and as a change of the
    // request.
    const auto none = [](auto&) {};
    // The deadline must lie after now and at most 3600 seconds ahead: 3600 passes, 3600.5 and 0 do
    // not. The history may hold nine reviews before this one, which becomes the tenth; with ten
    // there is no room. A new ID must differ from the current bounds and from those in the
    // history.
    const Case cases[] = {
        {"a deadline exactly an hour ahead", none,
         [&](BoundedTestReview& r) { r.expiresAt = clock.now().advanced(3600); }, ""},
        {"a deadline a moment later", none,
         [&](BoundedTestReview& r) { r.expiresAt = clock.now().advanced(3600.5); }, refused},
        {"a deadline equal to now", none, [&](BoundedTestReview& r) { r.expiresAt = clock.now(); }, refused},
        {"nine earlier reviews", [&](WorkItem& t) { t.dispatchBounds->reviewHistory = history(9); }, none,
         ""},
        {"ten earlier reviews", [&](WorkItem& t) { t.dispatchBounds->reviewHistory = history(10); }, none,
         refused},
        {"the current bounds id again", none, [](BoundedTestReview& r) { r.reviewID = uuid(101); }, refused},
        {"an earlier review id again", [&](WorkItem& t) { t.dispatchBounds->reviewHistory = history(1); },
         [](BoundedTestReview& r) { r.reviewID = uuid(301); }, refused},
        {"another bounds id", none, [](BoundedTestReview& r) { r.boundsID = uuid(999); }, refused},
        {"another completed run", none, [](BoundedTestReview& r) { r.completedRunID = uuid(999); }, refused},
        {"a final first report", [](WorkItem& t) { t.runs[0].report->final = true; }, none, refused},
        {"a checkpoint that moved on", [](WorkItem& t) { t.checkpoint->nextAction = "Step two"; }, none,
         refused},
        {"a cancel request", [](WorkItem& t) { t.cancelRequested = true; }, none, refused},
    };
    for (const Case& each : cases) {
        // The case before may have reopened its test in this file, so it is removed and a new one
        // planted.
        std::filesystem::remove(queue.journalPath);
        startTests([&](WorkQueueSnapshot& planted) { each.change(planted.items[0]); });
        BoundedTestReview request = reviewOf(1);
        each.ask(request);
        // Taken after the start and the return of the desktop, so whatever those steps write is
        // not blamed on the review.
        const std::string bytes = queue.bytes();
        EXPECT_EQ(review(request), each.outcome) << each.name;
        if (!each.outcome.empty()) {
            EXPECT_EQ(queue.bytes(), bytes) << each.name << ": nothing written";
        } else {
            EXPECT_EQ(run(io, queueEngine->item(uuid(1)))->state, WorkState::queued) << each.name;
        }
    }
}

TEST_F(BoundedTestReviewTest, reviewsAReopenedTestAgainOnlyOnceItExpired) {
    startTests();
    ASSERT_EQ(review(reviewOf(1, 60)), "");
    BoundedTestReview again = reviewOf(1);
    // The first review's ID is now the ID of the bounds, so the second review has to name
    // uuid(201) and bring a new ID of its own.
    again.boundsID = uuid(201);
    again.reviewID = uuid(202);
    EXPECT_EQ(review(again), refused) << "open and unexpired";

    // Moves the clock exactly onto the 60-second deadline given above.
    clock.advance(60);
    again.expiresAt = clock.now().advanced(600);
    ASSERT_EQ(review(again), "") << "a deadline equal to now has expired";
    const WorkDispatchBounds bounds = *run(io, queueEngine->item(uuid(1)))->dispatchBounds;
    ASSERT_EQ(bounds.reviewHistory->size(), 2u);
    // The reopened test ran out without a stored reason, so the history receives this text in its
    // place.
    EXPECT_EQ(bounds.reviewHistory->back().closedReason, "Bounded test expired");
    EXPECT_EQ(bounds.reviewHistory->back().id, uuid(201));
}

TEST_F(BoundedTestReviewTest, refusesWhileTheDesktopOrAutomationIsAway) {
    startTests();
    // Both flags travel in the configuration handed over with the request; the work queue's own
    // configuration is left alone here.
    ContinuationConfiguration paused;
    paused.paused = true;
    ContinuationConfiguration stopped;
    stopped.stopped = true;
    EXPECT_EQ(review(reviewOf(1), paused), refused);
    EXPECT_EQ(review(reviewOf(1), stopped), refused);
    run(io, queueEngine->setInteractive(false));
    EXPECT_EQ(review(reviewOf(1)), refused);
}

TEST_F(BoundedTestReviewTest, needsTheSourceVerifiablyStoppedWhereItWas) {
    // A link to the same folder is accepted, so the workspaces are not compared as plain text. A
    // relative path is refused even though it leads to that folder from here.
    const std::filesystem::path link = queue.folder / "ws-link";
    std::filesystem::create_directory_symlink(workspaceA, link);
    const std::string relative =
        std::filesystem::relative(workspaceA, std::filesystem::current_path()).string();
    struct Case {
        const char* name;
        std::function<void(CodexWorkState&)> observed;
        bool stopped;
        std::string outcome;
    };
    // Apart from the link, each case breaks one condition: the chat must still be in its
    // workspace, must not be running, must show the turn of its run, and the stop check must
    // agree.
    const Case cases[] = {
        {"its workspace given through a link", [&](CodexWorkState& c) { c.workspace = link.string(); }, true,
         ""},
        {"its workspace as a relative path", [&](CodexWorkState& c) { c.workspace = relative; }, true,
         sourceNotStopped},
        {"no workspace", [](CodexWorkState& c) { c.workspace.reset(); }, true, sourceNotStopped},
        {"running again", [](CodexWorkState& c) { c.phase = CodexWorkState::Phase::running; }, true,
         sourceNotStopped},
        {"a later turn", [](CodexWorkState& c) { c.thread.latestTurn = "turn-2"; }, true, sourceNotStopped},
        {"a stop check that says no", [](CodexWorkState&) {}, false, sourceNotStopped},
    };
    for (const Case& each : cases) {
        std::filesystem::remove(queue.journalPath);
        startTests();
        // A reference into the world's own map, so the running engine sees the change at its next
        // observation.
        CodexWorkState& chat = world.chats["chat-a"];
        const CodexWorkState kept = chat;
        each.observed(chat);
        sourceStopped = each.stopped;
        EXPECT_EQ(review(reviewOf(1)), each.outcome) << each.name;
        // The world outlives the single case, unlike the journal, so the chat must be put back.
        // sourceStopped is set anew each time round.
        chat = kept;
    }
}

TEST_F(BoundedTestReviewTest, neverAsksTheTurnBoundCheckWithoutATurn) {
    // The run's turn and the chat's latest turn are both made empty. They still match, so the
    // refusal cannot come from a later turn.
    startTests([](WorkQueueSnapshot& planted) { planted.items[0].runs[0].delivery.observedTurn = ""; });
    world.chats["chat-a"].thread.latestTurn = "";
    // This check takes no turn and says yes. Its answer must not be enough for a review, which
    // needs the stop of one particular turn.
    sourceStop = [](WorkTarget, ContinuationConfiguration) -> asio::awaitable<bool> { co_return true; };
    // Starts the engine a second time, now that sourceStop is set, and the desktop has to be
    // announced to it again.
    start();
    run(io, queueEngine->setInteractive(true));
    EXPECT_EQ(review(reviewOf(1)), sourceNotStopped);
    EXPECT_TRUE(stopChecks.empty());
}

TEST_F(BoundedTestReviewTest, needsTheDestinationsAccountAndItsAccessToTheTask) {
    // The account is cleared on the enrolled target and on the copies in the bounds alike.
    // Changing one side alone would make the destination differ from the one approved, which is
    // another refusal.
    startTests([](WorkQueueSnapshot& planted) {
        planted.targets[1].accountContextID.reset();
        for (WorkItem& item : planted.items)
            item.dispatchBounds->targets[1].accountContextID.reset();
    });
    EXPECT_EQ(review(reviewOf(1)), "unavailable: The reviewed destination account is unavailable");

    std::filesystem::remove(queue.journalPath);
    // Swaps in another ID only where there was an account, which is the destination; the sources
    // stay without one. The destination now names an account, but it cannot be resolved for the
    // task.
    startTests([](WorkQueueSnapshot& planted) {
        for (WorkTarget& target : planted.targets)
            target.accountContextID = target.accountContextID ? std::optional(uuid(8)) : std::nullopt;
        for (WorkItem& item : planted.items)
            item.dispatchBounds->targets[1].accountContextID = uuid(8);
    });
    EXPECT_EQ(review(reviewOf(1)), "unavailable: Destination account is unresolved");
}

TEST_F(BoundedTestReviewTest, refusesWhenAnInputChangedTheQueueDuringTheReview) {
    startTests();
    // Makes the observation of chat-a wait, which holds the review halfway. drain() then runs
    // whatever can run, and the review must still be unfinished.
    world.parked.insert("chat-a");
    const auto pending = spawn(io, queueEngine->reviewRemainingDispatch(reviewOf(1), {}));
    drain(io);
    ASSERT_FALSE(pending->done);
    // Read before the invalidation, so the comparison at the end covers both operations: the
    // invalidation writes nothing, yet the review waiting across it is refused.
    const std::string bytes = queue.bytes();

    run(io, queueEngine->invalidatePreflight());
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(work::failureText(pending->error), changedDuringReview);
    EXPECT_EQ(queue.bytes(), bytes);
}

TEST_F(BoundedTestReviewTest, aCommandRefusedMeanwhileStillInvalidatesTheReview) {
    startTests();
    world.parked.insert("chat-a");
    const auto pending = spawn(io, queueEngine->reviewRemainingDispatch(reviewOf(1), {}));
    drain(io);
    WorkQueueConfiguration badCap;
    // Below the lowest cap of 1 percent, so the command is refused. The waiting review must fail
    // all the same: being asked to change the queue is enough, whether or not the change goes
    // through.
    badCap.maximumUsedPercent = 0.5;
    EXPECT_EQ(failureOf(io, queueEngine->command(workQueueCommand::Configure{badCap}, {})),
              "invalid: Choose an allowance cap from 1 to 100 percent");
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(work::failureText(pending->error), changedDuringReview);
}

TEST_F(BoundedTestReviewTest, pausingTaskExecutionClosesTheReopenedTest) {
    startTests();
    ASSERT_EQ(review(reviewOf(1)), "");
    // Paused in the work queue's own configuration; the continuation configuration passed beside
    // it stays at its defaults.
    WorkQueueConfiguration paused;
    paused.enabled = true;
    paused.paused = true;
    EXPECT_EQ(failureOf(io, queueEngine->command(workQueueCommand::Configure{paused}, {})), "");
    EXPECT_EQ(queue.stored().configuration, paused);
    EXPECT_EQ(queue.stored().items[0].dispatchBounds->closedReason,
              "Task execution paused or disabled; review a new bounded test");
}

TEST_F(BoundedTestReviewTest, writesNothingAfterAnotherOperationsWriteFailedMeanwhile) {
    startTests();
    // Only chat-a is parked. The review of task 2 observes chat-c, so it can overtake the first
    // one and reach its write.
    world.parked.insert("chat-a");
    const auto pending = spawn(io, queueEngine->reviewRemainingDispatch(reviewOf(1), {}));
    drain(io);
    ASSERT_FALSE(pending->done);

    queue.breakWrites();
    EXPECT_NE(review(reviewOf(2)), "") << "the other review's write fails";
    // Writes work again before the first review goes on, so its refusal comes from the stopped
    // queue and not from a second failed write.
    queue.mendWrites();
    const std::string bytes = queue.bytes();

    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(pending->done);
    ASSERT_TRUE(pending->error);
    // The stopped queue is reported here rather than a change during the review, which tells the
    // caller that checking again will not help.
    const std::string outcome = work::failureText(pending->error);
    EXPECT_TRUE(
        outcome.starts_with("unavailable: Work queue stopped because its journal could not be saved: "))
        << outcome;
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(run(io, queueEngine->item(uuid(1)))->state, WorkState::waiting);
    // The snapshot gives the same text as its issue, without the "unavailable: " that
    // failureText() puts in front.
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).issue, outcome.substr(std::string("unavailable: ").size()));
}

TEST_F(BoundedTestReviewTest, aFailedCloseOnLosingTheDesktopLeavesQueriesAnswering) {
    startTests();
    ASSERT_EQ(review(reviewOf(1)), "");
    queue.breakWrites();
    // The failed closing must not surface as an error from this call; it is reported through the
    // issue of the next snapshot.
    run(io, queueEngine->setInteractive(false));
    const WorkQueueSnapshot page = run(io, queueEngine->snapshot(0));
    ASSERT_TRUE(page.issue);
    EXPECT_TRUE(page.issue->starts_with("Could not close bounded test admission: ")) << *page.issue;
    EXPECT_EQ(page.items.size(), 2u);
    // The closing was not saved, so memory goes on showing the test as open, in step with the
    // file.
    EXPECT_EQ(page.items[0].dispatchBounds->closedReason, std::nullopt);
}

} // namespace
} // namespace corvane::testing::boundedTestReviewTests
