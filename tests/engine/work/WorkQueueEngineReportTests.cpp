/*
 * Checks how the engine accepts or refuses progress and final reports that an agent sends about
 * its run. The fixture keeps one running task that a test may alter before begin plants it; send
 * then passes a report through the command path and returns the failure text, empty on success. A
 * report has to fit the size limit, match the task, run and chat, find the task in a fitting state
 * and carry a higher sequence than the recorded one. Accepted final reports move the task to
 * validating, and a contradictory one holds it for review.
 */
#include "domain/json/Codec.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineReportTests {
namespace {

using samples::uuid;

// This text is about who and what a report names, and also about an oversized report or an
// uncertain send. The next one is about a task whose state does not take reports.
const std::string mismatch = "invalid: Report does not match the active task, run and chat";
const std::string inactive = "invalid: Report does not match an active run or validation-only hold";
const std::string stale = "invalid: Stale progress report";
// Kept without the "invalid: " prefix because it serves twice: as the reason stored on a held
// task, and with the prefix added as the error sent back.
const std::string failingCheck = "Missing or failing validation: make test";

// Task 1 runs in chat-a on run 10 of account 70, which its agent took up in turn-1.
class ReportTest : public work::QueueEngineFixture {
public:
    // A test that needs another starting state edits this before begin, since begin plants a copy.
    WorkItem task = [] {
        WorkItem item = work::task(1, "chat-a", WorkState::running);
        WorkRun run = work::sentRun(10, "chat-a");
        // Marks the send as taken up by the agent. Without it, a waiting task takes no reports.
        run.delivery.observedTurn = "turn-1";
        run.accountContextID = uuid(70);
        item.runs.push_back(run);
        return item;
    }();

    void begin() {
        WorkQueueSnapshot planted;
        planted.targets = {work::codexChat(queue, "chat-a", "/work")};
        planted.items = {task};
        queue.plant(planted);
        start(true, true, false);
    }

    // A report on run 10 that validates the task when final.
    static WorkReport report(std::int64_t sequence, bool final = false) {
        return work::passingReport(uuid(10), sequence, final);
    }

    std::string send(const WorkReport& report) {
        return failureOf(io, queueEngine->command(workQueueCommand::Report{report}, {}));
    }
    WorkItem stored() { return queue.stored().items.at(0); }
};

TEST_F(ReportTest, recordsReportsOfTheActiveRunInIncreasingOrder) {
    begin();
    EXPECT_EQ(send(report(0)), stale) << "a new run's first report needs a sequence above 0";
    ASSERT_EQ(send(report(1)), "");
    EXPECT_EQ(stored().state, WorkState::running);
    EXPECT_EQ(stored().reason, "Checkpoint recorded");
    EXPECT_EQ(stored().checkpoint, report(1).checkpoint);
    // The task's own ids are filled in on the stored report, here run 10 and account 70, so later
    // readers need not care whether the agent sent them.
    EXPECT_EQ(stored().runs.back().report->assignmentID, uuid(10)) << "stored normalised";
    EXPECT_EQ(stored().runs.back().report->accountContextID, uuid(70));

    const std::string bytes = queue.bytes();
    const auto written = std::filesystem::last_write_time(queue.journalPath);
    // An identical report with the recorded sequence succeeds without saving, so an agent can
    // safely send it again. The unchanged write time proves that nothing was written.
    EXPECT_EQ(send(report(1)), "") << "a repeat";
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(queue.journalPath), written);

    // Same sequence, different content: this is not a repeat, so it is refused as stale.
    WorkReport changed = report(1);
    changed.checkpoint.completed = "Other";
    EXPECT_EQ(send(changed), stale);
    ASSERT_EQ(send(report(5, true)), "") << "sequences increase, not necessarily by one";
    EXPECT_EQ(stored().state, WorkState::validating);
    EXPECT_EQ(stored().reason, "Result recorded; waiting for the matching turn to finish");
    // A later progress report takes the task back from validating to running.
    ASSERT_EQ(send(report(6)), "") << "progress after a final result";
    EXPECT_EQ(stored().state, WorkState::running);
}

TEST_F(ReportTest, measuresTheEncodedReportBeforeAnythingElse) {
    begin();
    const auto sized = [](std::size_t bytes) {
        WorkReport padded = report(1);
        // Fills nextAction so that the encoded report has exactly the wanted size, at one byte for
        // each x. The sum holds only if the replaced text was empty, which the next check
        // confirms. A size below that of the bare report would wrap around.
        padded.checkpoint.nextAction = std::string(bytes - json::encodeText(padded).size(), 'x');
        EXPECT_EQ(json::encodeText(padded).size(), bytes);
        return padded;
    };
    // The limit is 16384 bytes, inclusive. One byte more is refused with the mismatch text, and
    // since nothing is recorded, sequence 1 is still free for the second report.
    EXPECT_EQ(send(sized(16385)), mismatch);
    EXPECT_EQ(send(sized(16384)), "");
}

TEST_F(ReportTest, refusesReportsThatDoNotMatchTheRunOrItsState) {
    struct Case {
        std::string name;
        // Changes the planted task before the engine starts, while sent changes the report. A case
        // normally alters one of them, so the outcome can be traced to that change.
        std::function<void(WorkItem&)> stored;
        std::function<void(WorkReport&)> sent;
        std::string outcome;
    };
    // Generic, so that the same lambda fits both function types in the table.
    const auto none = [](auto&) {};
    const std::vector<Case> cases{
        {"without account and assignment", none,
         [](WorkReport& r) {
             r.accountContextID.reset();
             r.assignmentID.reset();
         },
         ""},
        {"with the run's own", none,
         [](WorkReport& r) {
             r.accountContextID = uuid(70);
             r.assignmentID = uuid(10);
         },
         ""},
        {"another run's assignment", none, [](WorkReport& r) { r.assignmentID = uuid(11); }, mismatch},
        {"another account", none, [](WorkReport& r) { r.accountContextID = uuid(71); }, mismatch},
        {"the chat in other case", none, [](WorkReport& r) { r.thread = ConversationRef::fromKey("CHAT-A"); },
         mismatch},
        {"a chat text that names no chat", none,
         [](WorkReport& r) { r.thread = ConversationRef::fromStoredText("agent:chat-a"); }, mismatch},
        {"an unknown task", none, [](WorkReport& r) { r.taskID = uuid(2); }, mismatch},
        {"an earlier run", none, [](WorkReport& r) { r.runID = uuid(9); }, mismatch},
        {"an uncertain send",
         [](WorkItem& t) { t.runs.back().delivery.state = ContinuationState::uncertain; }, none, mismatch},
        {"a completed task", [](WorkItem& t) { t.state = WorkState::completed; }, none, inactive},
        {"a waiting task whose send was not taken up",
         [](WorkItem& t) {
             t.state = WorkState::waiting;
             t.runs.back().delivery.observedTurn.reset();
         },
         none, inactive},
        {"a waiting task being cancelled",
         [](WorkItem& t) {
             t.state = WorkState::waiting;
             t.cancelRequested = true;
         },
         none, inactive},
        {"a waiting task whose send was taken up", [](WorkItem& t) { t.state = WorkState::waiting; }, none,
         ""},
        {"a task held for another reason", [](WorkItem& t) { t.state = WorkState::needsReview; }, none,
         inactive},
    };
    const WorkItem original = task;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Every case gets its own world and engine, because an accepted report changes the run and
        // would affect the cases after it.
        work::QueueEngineWorld scene;
        WorkItem planted = original;
        each.stored(planted);
        WorkQueueSnapshot snapshot;
        snapshot.targets = {work::codexChat(scene.queue, "chat-a", "/work")};
        snapshot.items = {planted};
        scene.queue.plant(snapshot);
        WorkQueueEngine& engine = scene.start(true, true, false);
        WorkReport sent = report(1);
        each.sent(sent);
        EXPECT_EQ(failureOf(scene.io, engine.command(workQueueCommand::Report{sent}, {})), each.outcome);
        if (!each.outcome.empty()) {
            // A refusal must leave the stored task exactly as it was planted.
            EXPECT_EQ(scene.queue.stored().items.at(0), planted);
        }
    }
}

TEST_F(ReportTest, holdsContradictoryFinalReportsForReview) {
    task.state = WorkState::validating;
    task.runs.back().report = report(2, true);
    // Goes with the planted report: sequence 2 is already recorded, so 1 is stale and 3 is high
    // enough to be judged on its content.
    task.runs.back().lastSequence = 2;
    begin();
    WorkReport other = report(1, true);
    other.checkpoint.completed = "Something else";
    EXPECT_EQ(send(other), stale) << "below the recorded sequence";
    other.sequence = 3;
    ASSERT_EQ(send(other), "");
    EXPECT_EQ(stored().state, WorkState::needsReview);
    // Two final reports that disagree are not settled by taking the newer one. The first stays as
    // the recorded report with its sequence, and the other is kept beside it.
    EXPECT_EQ(stored().reason, "Contradictory final reports; review validation evidence");
    EXPECT_EQ(stored().runs.back().report, report(2, true)) << "the recorded one stays";
    EXPECT_EQ(stored().runs.back().lastSequence, 2);
    ASSERT_TRUE(stored().runs.back().conflictingReport);
    EXPECT_EQ(stored().runs.back().conflictingReport->checkpoint.completed, "Something else");
    EXPECT_EQ(send(report(4, true)), inactive) << "a contradiction is not a validation-only hold";
}

TEST_F(ReportTest, aCorrectedFinalReportReleasesAValidationOnlyHold) {
    WorkReport failing = report(2, true);
    failing.checks[0].passed = false;
    task.state = WorkState::needsReview;
    // The reason is what makes this a validation-only hold. The same state with another reason
    // refuses reports.
    task.reason = failingCheck;
    task.runs.back().report = failing;
    task.runs.back().lastSequence = 2;
    begin();
    // The content now passes, but sequence 2 is used up, so the correction needs a higher number.
    EXPECT_EQ(send(report(2, true)), stale);
    WorkReport stillFailing = report(3, true);
    // Blank evidence counts as a missing validation, so the check still fails.
    stillFailing.checks[0].evidence = " ";
    EXPECT_EQ(send(stillFailing), "invalid: " + failingCheck);
    EXPECT_EQ(stored().state, WorkState::needsReview);
    // Sequence 3 can be used again because the refused report was not recorded.
    ASSERT_EQ(send(report(3, true)), "");
    EXPECT_EQ(stored().state, WorkState::validating);
    EXPECT_EQ(stored().reason, "Result recorded; waiting for the matching turn to finish");
}

} // namespace
} // namespace corvane::testing::workQueueEngineReportTests
