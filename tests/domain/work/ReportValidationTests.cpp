/*
 * Checks how a worker's report is judged against its task and against what the run has already
 * recorded. The helpers build a task and a report that satisfy it; the table-driven tests then
 * change fresh copies, so an unexpected verdict points to one change. The same valid report feeds
 * the tests for stale holds and for contradictory final reports. The last test covers when a
 * checkpoint counts as progress.
 */
#include "domain/work/CheckpointProgress.hpp"
#include "domain/work/ReportValidation.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::testing::reportValidationTests {
namespace {

using samples::uuid;

const Uuid buildCheck = uuid(91);
const Uuid screenshotCheck = uuid(92);
const Uuid clickCheck = uuid(93);

// Has one check of each kind used here, because the kinds are judged differently: a command needs
// exit code 0, whereas the artifact and GUI checks pass without one.
WorkItem taskWithChecks() {
    WorkItem item = samples::item(1, "019a6f00-0000-7000-8000-0000000000a1");
    item.acceptanceCriteria = {"A", "B"};
    item.checks = {WorkCheck{buildCheck, "make test", WorkCheck::Kind::command},
                   WorkCheck{screenshotCheck, "screenshot", WorkCheck::Kind::artifact},
                   WorkCheck{clickCheck, "click through", WorkCheck::Kind::gui}};
    return item;
}

// Sets just the completed text and the revision, leaving remaining work and blockers at their
// defaults so that nothing counts as open.
WorkCheckpoint finishedCheckpoint(std::string completed) {
    WorkCheckpoint checkpoint;
    checkpoint.completed = std::move(completed);
    checkpoint.workspaceRevision = "abc123";
    return checkpoint;
}

// The criteria and check ids must stay in step with taskWithChecks, and the run id and sequence 3
// with heldForStaleReport; changing one side alone breaks the accepted baseline.
WorkReport validReport() {
    return WorkReport{.taskID = uuid(1),
                      .runID = uuid(2),
                      .thread = ConversationRef::fromKey("019a6f00-0000-7000-8000-0000000000a1"),
                      .sequence = 3,
                      .checkpoint = finishedCheckpoint("Fixed the parser"),
                      .final = true,
                      .acceptedCriteria = {"A", "B"},
                      .checks = {WorkCheckResult{buildCheck, true, "12 passed", 0},
                                 WorkCheckResult{screenshotCheck, true, "/tmp/shot.png", std::nullopt},
                                 WorkCheckResult{clickCheck, true, "Clicked Save", std::nullopt}}};
}

struct ValidationCase {
    const char* name;
    // Takes both sides by reference, so a case can alter the task as well as the report.
    std::function<void(WorkItem&, WorkReport&)> change;
    std::optional<std::string> issue;
};

const std::string unfinished(reportValidation::unfinishedResult);

TEST(ReportValidation, judgesAFinalReportAgainstTheTask) {
    const ValidationCase cases[] = {
        {"complete evidence", [](WorkItem&, WorkReport&) {}, std::nullopt},
        {"criteria in another order, repeated",
         [](WorkItem&, WorkReport& r) {
             // Criteria are compared as sets: {B, A, A} covers {A, B}, so order and repeats don't
             // matter. Missing letter case or an extra entry does, as the next cases show.
             r.acceptedCriteria = {"B", "A", "A"};
         },
         std::nullopt},
        {"criteria differing in case",
         [](WorkItem&, WorkReport& r) {
             r.acceptedCriteria = {"a", "B"};
         },
         unfinished},
        {"an extra criterion", [](WorkItem&, WorkReport& r) { r.acceptedCriteria.push_back("C"); },
         unfinished},
        {"no criteria on either side",
         [](WorkItem& t, WorkReport& r) {
             t.acceptanceCriteria.clear();
             r.acceptedCriteria.clear();
         },
         std::nullopt},
        {"blockers of spaces and a newline", [](WorkItem&, WorkReport& r) { r.checkpoint.blockers = "  \n"; },
         std::nullopt},
        {"blockers named", [](WorkItem&, WorkReport& r) { r.checkpoint.blockers = "CI is down"; },
         unfinished},
        {"work remaining", [](WorkItem&, WorkReport& r) { r.checkpoint.remaining = "docs"; }, unfinished},
        {"completed only a tab", [](WorkItem&, WorkReport& r) { r.checkpoint.completed = "\t"; }, unfinished},
        {"no revision while a check also fails",
         [](WorkItem&, WorkReport& r) {
             // Two faults at once pin the order of judgement: the incomplete checkpoint is
             // reported before the failing check gets its own message.
             r.checkpoint.workspaceRevision = "";
             r.checks[0].passed = false;
         },
         unfinished},
        {"a check answered twice, both passing",
         [](WorkItem&, WorkReport& r) { r.checks.push_back(r.checks[0]); }, unfinished},
        {"a result for a check the task lacks",
         [](WorkItem&, WorkReport& r) {
             // A result whose id matches no check of the task is ignored, even though it failed
             // with exit code 4. A second result for a known check is not ignored: it makes the
             // report unfinished even when both pass.
             r.checks.push_back(WorkCheckResult{uuid(99), false, "", 4});
         },
         std::nullopt},
        {"a command check without exit code", [](WorkItem&, WorkReport& r) { r.checks[0].exitCode.reset(); },
         "Missing or failing validation: make test"},
        {"a passed command check exiting 1", [](WorkItem&, WorkReport& r) { r.checks[0].exitCode = 1; },
         "Missing or failing validation: make test"},
        {"blank evidence", [](WorkItem&, WorkReport& r) { r.checks[0].evidence = " "; },
         "Missing or failing validation: make test"},
        {"a missing result", [](WorkItem&, WorkReport& r) { r.checks.erase(r.checks.begin()); },
         "Missing or failing validation: make test"},
        {"artifact and GUI checks with exit code 2",
         [](WorkItem&, WorkReport& r) {
             // Exit codes decide the outcome for command checks alone, so a 2 on the other kinds
             // changes nothing.
             r.checks[1].exitCode = 2;
             r.checks[2].exitCode = 2;
         },
         std::nullopt},
        {"the second and third checks failing",
         [](WorkItem&, WorkReport& r) {
             // With two checks failing, the message names the first one in the task's order,
             // screenshot, and not click through.
             r.checks[1].passed = false;
             r.checks[2].evidence = "";
         },
         "Missing or failing validation: screenshot"},
    };
    for (const ValidationCase& each : cases) {
        // The change below mutates both objects, so they are rebuilt for each case to keep one
        // case from leaking into the next.
        WorkItem item = taskWithChecks();
        WorkReport report = validReport();
        each.change(item, report);
        EXPECT_EQ(validationIssue(item, report), each.issue) << each.name;
    }
}

// Meets all the conditions at once: review state, the stale-progress reason, a resumed delivery,
// and a valid final report whose sequence equals the run's last. Each spoiler below breaks one of
// them.
WorkItem heldForStaleReport() {
    WorkItem item = taskWithChecks();
    item.state = WorkState::needsReview;
    // The hold is recognised by this exact reason text; an item in the same state with another
    // reason is not a match.
    item.reason = std::string(reportValidation::staleProgressHold);
    WorkRun run{.id = uuid(2), .delivery = samples::action(item.thread.key())};
    run.delivery.state = ContinuationState::resumed;
    run.report = validReport();
    // Equals the report's own sequence. A last sequence of 4 would mean something newer was
    // recorded after the report, and the hold would no longer match.
    run.lastSequence = 3;
    item.runs = {run};
    return item;
}

TEST(ReportValidation, recognisesAStaleHoldOverAValidResult) {
    const std::pair<const char*, std::function<void(WorkItem&)>> spoilers[] = {
        {"another state", [](WorkItem& t) { t.state = WorkState::running; }},
        {"a cancel request", [](WorkItem& t) { t.cancelRequested = true; }},
        {"another reason", [](WorkItem& t) { t.reason = "Terminal result needs review"; }},
        {"no runs", [](WorkItem& t) { t.runs.clear(); }},
        {"an unconfirmed send",
         [](WorkItem& t) { t.runs.back().delivery.state = ContinuationState::queued; }},
        {"a progress report", [](WorkItem& t) { t.runs.back().report->final = false; }},
        {"a later sequence recorded", [](WorkItem& t) { t.runs.back().lastSequence = 4; }},
        {"an invalid result", [](WorkItem& t) { t.runs.back().report->checks.clear(); }},
    };
    // Establishes that the untouched item matches. Without this, the false results below could
    // come from a broken sample instead of the spoiled property.
    EXPECT_TRUE(staleHoldHasValidResult(heldForStaleReport()));
    for (const auto& [name, spoil] : spoilers) {
        WorkItem item = heldForStaleReport();
        spoil(item);
        EXPECT_FALSE(staleHoldHasValidResult(item)) << name;
    }
}

TEST(ReportValidation, findsContradictoryFinalReports) {
    WorkRun run{.id = uuid(2), .delivery = samples::action("019a6f00-0000-7000-8000-0000000000a1")};
    run.accountContextID = uuid(40);
    run.report = validReport();
    run.lastSequence = 3;
    // Same sequence as the recorded report but a different completed text, which is the smallest
    // change that makes two final reports disagree.
    WorkReport other = validReport();
    other.checkpoint.completed = "Fixed the parser and the lexer";

    struct Case {
        const char* name;
        std::function<void(WorkRun&, WorkReport&)> change;
        bool contradicts;
    };
    // Two reports contradict when both are final, their results differ and the incoming sequence
    // is not below the run's last. With 3 recorded, a differing report at 3 or 4 contradicts, and
    // one at 2 is merely late.
    const Case cases[] = {
        {"the same report", [](WorkRun&, WorkReport& r) { r = validReport(); }, false},
        {"differing only in account and assignment",
         [](WorkRun&, WorkReport& r) {
             // Starts again from the recorded result, then changes the account and assignment,
             // which are not part of the comparison.
             r = validReport();
             r.accountContextID = uuid(41);
             r.assignmentID = uuid(42);
         },
         false},
        {"another result at the same sequence", [](WorkRun&, WorkReport&) {}, true},
        {"another result at a later sequence", [](WorkRun&, WorkReport& r) { r.sequence = 4; }, true},
        {"another result below the last sequence", [](WorkRun&, WorkReport& r) { r.sequence = 2; }, false},
        {"a progress report", [](WorkRun&, WorkReport& r) { r.final = false; }, false},
        {"over a recorded progress report", [](WorkRun& u, WorkReport&) { u.report->final = false; }, false},
        {"with nothing recorded", [](WorkRun& u, WorkReport&) { u.report.reset(); }, false},
    };
    for (const Case& each : cases) {
        WorkRun recorded = run;
        WorkReport incoming = other;
        each.change(recorded, incoming);
        EXPECT_EQ(contradictsRecordedReport(recorded, incoming), each.contradicts) << each.name;
    }
}

// The first argument is the new checkpoint and the second the previous one. With no previous
// checkpoint, an empty completed text is no progress even though a revision is set.
TEST(CheckpointProgress, countsOnlyNewCompletedWork) {
    const WorkCheckpoint base = finishedCheckpoint("Parser fixed");
    WorkCheckpoint moved = base;
    // The completed text stays the same, so the changed artifact list by itself has to count as an
    // advance.
    moved.changedArtifacts = {"src/parser.cpp"};
    const WorkCheckpoint empty = finishedCheckpoint("");

    EXPECT_FALSE(checkpointAdvanced(std::nullopt, std::nullopt));
    EXPECT_FALSE(checkpointAdvanced(empty, std::nullopt));
    EXPECT_TRUE(checkpointAdvanced(base, std::nullopt));
    EXPECT_FALSE(checkpointAdvanced(base, base));
    EXPECT_TRUE(checkpointAdvanced(moved, base));
}

} // namespace
} // namespace corvane::testing::reportValidationTests
