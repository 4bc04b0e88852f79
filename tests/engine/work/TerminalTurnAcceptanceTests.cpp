/*
 * Checks how the queue judges a task whose chat turn has ended: the task completes, is held for
 * review, or returns to the queue for another turn. A test shapes the run's recorded report and
 * the chat's final response; afterTurn then plants both, ticks the engine once and returns the
 * task as stored. Completion takes both a passing final report and a receipt naming the run, so
 * most tests spoil one and leave the other valid. A scene is planted and started once, which is
 * why loops over cases build a new AcceptanceWorld each time.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::work::terminalTurnAcceptanceTests {
namespace {

using samples::uuid;
using Phase = CodexWorkState::Phase;

// A run id with letters, so that its case shows.
const Uuid runID = *Uuid::parse("ABCDEF01-2345-4000-8000-00000000000A");
// Has to stay below runID, because globals of one source file are initialised in the order they
// are written. The id goes in exactly as text() spells it, and that spelling is the accepted one.
const std::string receipt = "[CORVANE-RUN:" + runID.text() + "]";
const std::string assignmentChanged = "Terminal result needs review: Terminal report assignment changed";

// Task 1 runs in chat-a on its run of account 70, taken up in turn-1, which has just completed. The
// queue has a routing engine, so an accepted task is counted as validated.
class AcceptanceWorld : public QueueEngineWorld {
public:
    // The initialiser may use clock because base class members exist before this one. The helper
    // is written work::task since plain task would name this member. observedTurn names the same
    // turn that afterTurn completes, so the finished turn belongs to this run.
    WorkItem task = [this] {
        WorkItem item = work::task(1, "chat-a", WorkState::running);
        WorkRun run = sentRun(10, "chat-a", ContinuationState::resumed);
        run.id = runID;
        run.delivery.submittedAt = clock.now();
        run.delivery.observedTurn = "turn-1";
        run.accountContextID = uuid(70);
        item.runs.push_back(run);
        return item;
    }();

    // A report on run 10 that validates the task when final.
    static WorkReport report(std::int64_t sequence, bool final) {
        return work::passingReport(runID, sequence, final);
    }

    // The leading text shows that a block may sit inside a longer response. Callers append the
    // receipt after the closing tag, which keeps it out of the JSON.
    static std::string resultBlock(const WorkReport& report) {
        return "Done.\n[CORVANE-RESULT]\n" + json::encodeText(report) + "\n[/CORVANE-RESULT]\n";
    }

    // The task after one tick in which turn-1 completed with the final response.
    WorkItem afterTurn(std::optional<std::string> finalResponse) {
        CodexWorkState chat = chatIn("chat-a", "/work", Phase::completed);
        chat.thread.messages.push_back({"turn-1", "The whole assignment.", clock.now()});
        chat.thread.latestTurn = "turn-1";
        chat.finalResponse = std::move(finalResponse);
        world.chats["chat-a"] = chat;
        WorkQueueSnapshot planted;
        planted.targets = {codexChat(queue, "chat-a", "/work")};
        planted.items = {task};
        queue.plant(planted);
        // The journal and the chat are in place before the engine starts, so it begins with a
        // running task. Advancing the clock by 5 separates the tick from the submission: a
        // finishedAt equal to clock.now() must then come from the tick.
        start(true, true, true);
        clock.advance(5);
        run(io, queueEngine->tick({}));
        // Read back from the journal, so the assertions cover what was saved. The task member
        // itself stays as the test set it, since a copy was planted.
        return queue.stored().items.at(0);
    }

    // Sets the report, its sequence and the task's checkpoint together so that they agree. The
    // sequence matters when the response carries a block too: with 5 recorded here, a block
    // numbered 3 counts as older.
    void recordFinalReport(std::int64_t sequence) {
        task.runs.back().report = report(sequence, true);
        task.runs.back().lastSequence = sequence;
        task.checkpoint = report(sequence, true).checkpoint;
    }

    // An absent event list counts as empty, so the result is 0 when nothing was recorded. The
    // filter on uuid(1) ties the count to the planted task.
    std::size_t validatedMetrics() {
        const RoutingSnapshot state = run(io, routing->snapshot());
        const auto events = state.events.value_or(std::vector<RoutingMetricEvent>{});
        return static_cast<std::size_t>(std::ranges::count_if(events, [](const RoutingMetricEvent& event) {
            return event.kind == RoutingMetricEvent::Kind::validated && event.taskID == uuid(1);
        }));
    }
};

// The world is kept apart from the gtest base so that a test can also create one as a plain local
// object, next to the one it inherits.
class AcceptanceTest : public ::testing::Test, public AcceptanceWorld {};

// The response has no result block, so the report recorded beforehand is the one judged. The tests
// below depart from this accepted case.
TEST_F(AcceptanceTest, aValidatedFinalReportAndTheRunReceiptCompleteTheTask) {
    recordFinalReport(2);
    const WorkItem after = afterTurn("All done. " + receipt);
    EXPECT_EQ(after.state, WorkState::completed);
    EXPECT_EQ(after.reason, "Matching turn finished and all declared evidence passed");
    EXPECT_EQ(after.runs.back().finishedAt, clock.now());
    EXPECT_EQ(validatedMetrics(), 1u);
}

TEST_F(AcceptanceTest, theReceiptMustNameTheRunInUpperCase) {
    recordFinalReport(2);
    std::string lowerID = runID.text();
    // std::tolower is undefined for negative char values, hence the unsigned char parameter. Only
    // the letters change: ABCDEF01 becomes abcdef01, so the receipt still names the same id but in
    // a spelling that is not accepted.
    std::ranges::transform(lowerID, lowerID.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string lowered = "[CORVANE-RUN:" + lowerID + "]";
    const WorkItem after = afterTurn("All done. " + lowered);
    EXPECT_EQ(after.state, WorkState::needsReview);
    EXPECT_EQ(after.reason, "Final response lacks the assigned run receipt");
    EXPECT_EQ(validatedMetrics(), 0u);
}

// The run starts without a report. The block is recorded under sequence 1 and judged within the
// same tick, so completion needs no second one.
TEST_F(AcceptanceTest, aResultBlockWithTheReceiptCompletesTheTaskInOnePass) {
    const WorkItem after = afterTurn(resultBlock(report(1, true)) + receipt);
    EXPECT_EQ(after.state, WorkState::completed);
    ASSERT_TRUE(after.runs.back().report);
    EXPECT_EQ(after.runs.back().report->sequence, 1);
    EXPECT_EQ(after.runs.back().report->assignmentID, runID) << "recorded by the report command";
}

TEST_F(AcceptanceTest, aResultBlockOfAnotherAssignmentIsHeldWithoutBeingSubmitted) {
    struct Case {
        std::string name;
        WorkReport block;
    };
    // Each block is a passing final report with one field wrong, so that field alone causes the
    // hold. Sequence 0 is the edge case, as the test above has sequence 1 accepted.
    WorkReport foreignTask = report(1, true);
    foreignTask.taskID = uuid(2);
    WorkReport noSequence = report(0, true);
    WorkReport otherRun = report(1, true);
    otherRun.assignmentID = uuid(11);
    for (const Case& current : std::vector<Case>{{"another task", foreignTask},
                                                 {"sequence 0", noSequence},
                                                 {"another run's assignment", otherRun}}) {
        SCOPED_TRACE(current.name);
        AcceptanceWorld fresh;
        const WorkItem after = fresh.afterTurn(resultBlock(current.block) + receipt);
        EXPECT_EQ(after.state, WorkState::needsReview);
        EXPECT_EQ(after.reason, assignmentChanged);
        EXPECT_FALSE(after.runs.back().report) << "the report command was not called";
    }
}

// The text between the tags is well-formed JSON, but taskID is a number and the other fields are
// absent. Only the prefix of the reason is compared, because the rest depends on how reading the
// block fails.
TEST_F(AcceptanceTest, anUnreadableResultBlockIsHeldWithItsError) {
    const WorkItem after = afterTurn("[CORVANE-RESULT]{\"taskID\": 1}[/CORVANE-RESULT]" + receipt);
    EXPECT_EQ(after.state, WorkState::needsReview);
    EXPECT_TRUE(after.reason.starts_with("Terminal result needs review: ")) << after.reason;
}

// Report 5 is already recorded, so block 3 is passed over and report 5 is judged against the
// finished turn. The planted reason matters: it marks the hold as one caused by a stale report.
TEST_F(AcceptanceTest, anOlderResultBlockReleasesAStaleHoldWhoseResultValidates) {
    recordFinalReport(5);
    task.state = WorkState::needsReview;
    task.reason = "Terminal result needs review: Stale progress report";
    const WorkItem after = afterTurn(resultBlock(report(3, true)) + receipt);
    EXPECT_EQ(after.state, WorkState::completed) << after.reason;
    EXPECT_EQ(after.runs.back().report->sequence, 5) << "the older block was not submitted";

    // The same hold without a receipt. The changed reason is the evidence of the release: had the
    // hold stayed, the planted stale reason would still stand.
    AcceptanceWorld withoutReceipt;
    withoutReceipt.recordFinalReport(5);
    withoutReceipt.task.state = WorkState::needsReview;
    withoutReceipt.task.reason = task.reason;
    const WorkItem held = withoutReceipt.afterTurn(resultBlock(report(3, true)));
    EXPECT_EQ(held.state, WorkState::needsReview);
    EXPECT_EQ(held.reason, "Final response lacks the assigned run receipt")
        << "released (Reconciling the newer accepted report against the matching terminal turn), then "
           "held for the receipt";
}

TEST_F(AcceptanceTest, aFinalReportThatFailsValidationIsHeldEvenWithTheReceipt) {
    recordFinalReport(2);
    // The report stays final and keeps its sequence; one check turned to failed is enough to stop
    // completion, and the reason names that check.
    task.runs.back().report->checks.front().passed = false;
    const WorkItem after = afterTurn(receipt);
    EXPECT_EQ(after.state, WorkState::needsReview);
    EXPECT_EQ(after.reason, "Missing or failing validation: make test");
}

TEST_F(AcceptanceTest, aTurnWithoutResultEarnsOneFollowUpUnlessItAgainMadeNoProgress) {
    struct Case {
        std::string name;
        std::optional<WorkReport> progress;  // recorded on the run
        std::optional<WorkCheckpoint> prior; // the run's dispatch checkpoint
        std::int64_t followupsBefore;
        std::optional<std::int64_t> followupsAfter; // nothing: held for review
    };
    WorkReport advancing = report(1, false);
    WorkCheckpoint started;
    started.completed = "Started";
    // This report has no prior checkpoint to equal, so the empty completed text alone makes it
    // count as no progress.
    WorkReport emptyCompleted = report(1, false);
    emptyCompleted.checkpoint.completed = "";
    // Progress is a report whose checkpoint has something completed and differs from the prior
    // one. It puts the count back, 1 to 0, and the task is queued again. Without progress a count
    // of 0 rises to 1 and the task still gets its follow-up, while a count already at 1 leads to
    // review.
    const std::vector<Case> cases{
        {"progress from the prior checkpoint", advancing, started, 1, 0},
        {"first run with progress", advancing, std::nullopt, 0, 0},
        {"no report", std::nullopt, std::nullopt, 0, 1},
        {"no report again", std::nullopt, std::nullopt, 1, std::nullopt},
        {"checkpoint equal to the prior one", advancing, advancing.checkpoint, 1, std::nullopt},
        {"nothing completed", emptyCompleted, std::nullopt, 1, std::nullopt},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        AcceptanceWorld fresh;
        fresh.task.noProgressFollowups = current.followupsBefore;
        fresh.task.runs.back().priorCheckpoint = current.prior;
        if (current.progress) {
            fresh.task.runs.back().report = current.progress;
            fresh.task.runs.back().lastSequence = current.progress->sequence;
        }
        const WorkItem after = fresh.afterTurn("Stopped here. " + receipt);
        if (!current.followupsAfter) {
            EXPECT_EQ(after.state, WorkState::needsReview);
            EXPECT_EQ(after.reason, "Repeated completion without progress or a final validated result");
            continue;
        }
        EXPECT_EQ(after.state, WorkState::queued);
        EXPECT_EQ(after.reason, "Turn stopped before task acceptance; one scoped follow-up is eligible");
        EXPECT_EQ(after.noProgressFollowups, *current.followupsAfter);
        // The ended run is closed even though its task is queued again. The time comes from the
        // world that ticked, not from the fixture's own clock.
        EXPECT_EQ(after.runs.back().finishedAt, fresh.clock.now());
    }
}

} // namespace
} // namespace corvane::testing::work::terminalTurnAcceptanceTests
