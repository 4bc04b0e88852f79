/*
 * Follows a run from the report an agent writes to the line shown in the timeline. One report in
 * JSON serves as the agent's input, is stored in runs, and supplies the summary once a run has it.
 * The tests check which keys may be missing, that runs survive encoding, and how
 * WorkTimelineEntry::of() chooses its date and summary. Check kinds are covered at the end.
 */
#include "domain/json/Codec.hpp"
#include "domain/work/WorkCheck.hpp"
#include "domain/work/WorkRun.hpp"
#include "domain/work/WorkTimelineEntry.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workRunTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

// The second check has no exitCode, and the ids of account and assignment are missing, so the
// optional parts are seen absent in an otherwise full report. Key order matters because the
// encoder must reproduce this text.
constexpr const char* progressReport =
    R"({"taskID":"00000000-0000-4000-8000-000000000007","runID":"00000000-0000-4000-8000-000000000020",)"
    R"("thread":"t-1","sequence":2,"checkpoint":{"completed":"Parser done","remaining":"Writer",)"
    R"("blockers":"","nextAction":"Write the writer","workspaceRevision":"abc123","changedArtifacts":["p.cpp"]},)"
    R"("final":false,"acceptedCriteria":[],"checks":[{"checkID":"00000000-0000-4000-8000-000000000090",)"
    R"("passed":true,"evidence":"ok","exitCode":0},{"checkID":"00000000-0000-4000-8000-000000000091",)"
    R"("passed":false,"evidence":"not run"}]})";

TEST(WorkReport, AgentsJsonDecodesWithOptionalIdsAbsent) {
    const auto report = decodeText<WorkReport>(progressReport);
    EXPECT_FALSE(report.accountContextID);
    EXPECT_FALSE(report.assignmentID);
    EXPECT_EQ(report.sequence, 2);
    ASSERT_EQ(report.checks.size(), 2u);
    // An exit code of 0 is a value and must be kept apart from the missing one in the next check.
    EXPECT_EQ(report.checks[0].exitCode, 0);
    EXPECT_FALSE(report.checks[1].exitCode);
    EXPECT_EQ(encodeText(report), progressReport);

    for (const char* pointer :
         {"/sequence", "/checks", "/checkpoint/changedArtifacts", "/checks/0/evidence"}) {
        auto document = json::parse(progressReport);
        const json::Json::json_pointer path(pointer);
        // Erasing needs the object that holds the key, so the pointer is split: for
        // /checks/0/evidence that is /checks/0 and the key "evidence".
        document[path.parent_pointer()].erase(path.back());
        EXPECT_THROW(json::decode<WorkReport>(document), DecodingError) << pointer;
    }
    auto document = json::parse(progressReport);
    // A fractional sequence is an error and is not cut down to 2.
    document["sequence"] = 2.5;
    EXPECT_THROW(json::decode<WorkReport>(document), DecodingError);
}

// The keys are id, delivery and lastSequence; the last is written even at its starting value of 0.
TEST(WorkRun, ANewRunHasOnlyItsThreeRequiredKeys) {
    const WorkRun run{.id = uuid(20), .delivery = samples::action("t-1")};
    const auto document = json::encode(run);
    EXPECT_EQ(document.size(), 3u);
    EXPECT_EQ(document["lastSequence"], 0);
    EXPECT_EQ(json::decode<WorkRun>(document), run);

    WorkRun reported = run;
    reported.lastSequence = 2;
    reported.report = decodeText<WorkReport>(progressReport);
    reported.accountContextID = uuid(5);
    reported.targetIdentity =
        AgentTargetIdentity{AgentProvider::codex, AgentExecutionSurface::cli, "a", "c", 1, "/w", "/h", "/c"};
    reported.handoffID = uuid(6);
    reported.finishedAt = Date{70};
    reported.priorCheckpoint = reported.report->checkpoint;
    // A second report is kept beside the accepted field, so both must come back from the JSON
    // independently.
    reported.conflictingReport = reported.report;
    EXPECT_EQ(decodeText<WorkRun>(encodeText(reported)), reported);
}

// Until it is submitted a run is dated by its delivery, 50 in the sample, and summarised by the
// delivery's reason. Later the submission time of 60 takes over; the finishing time of 90 gets its
// own field and does not move the date.
TEST(WorkTimelineEntry, DatesAndSummarisesARun) {
    WorkRun run{.id = uuid(20), .delivery = samples::action("t-1")};
    run.delivery.reason = "Submission intent recorded before delivery";
    run.delivery.state = ContinuationState::resumed;

    WorkTimelineEntry entry = WorkTimelineEntry::of(uuid(7), run);
    EXPECT_EQ(entry.id, uuid(20));
    EXPECT_EQ(entry.taskID, uuid(7));
    EXPECT_EQ(entry.thread, "t-1");
    EXPECT_EQ(entry.date, Date{50});
    // The state resumed is not enough by itself to call the run started.
    EXPECT_FALSE(entry.started);
    EXPECT_EQ(entry.summary, "Submission intent recorded before delivery");
    EXPECT_EQ(
        encodeText(entry),
        R"({"id":"00000000-0000-4000-8000-000000000020","taskID":"00000000-0000-4000-8000-000000000007",)"
        R"("thread":"t-1","date":50,"started":false,"summary":"Submission intent recorded before delivery"})");

    run.delivery.submittedAt = Date{60};
    run.delivery.observedTurn = "turn-3";
    run.accountContextID = uuid(5);
    run.finishedAt = Date{90};
    run.report = decodeText<WorkReport>(progressReport);
    // Once there is a report its completed text is the summary, even when empty; it does not fall
    // back to the reason.
    run.report->checkpoint.completed = "";
    entry = WorkTimelineEntry::of(uuid(7), run);
    EXPECT_EQ(entry.date, Date{60});
    EXPECT_TRUE(entry.started);
    EXPECT_EQ(entry.accountID, uuid(5));
    EXPECT_EQ(entry.finishedAt, Date{90});
    EXPECT_EQ(entry.summary, "");
    EXPECT_EQ(decodeText<WorkTimelineEntry>(encodeText(entry)), entry);
}

// A character is what a reader sees as one, not a byte or code point. The family is three emoji
// held together by joiners, 5 code points and 18 bytes in UTF-8, yet counts once; the accented e
// is 2 code points and 3 bytes.
TEST(WorkTimelineEntry, SummaryIsCutAfter240Characters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string accented = "e\u0301";
    // 240 letters stay whole and 241 lose one. Of 300 accented letters 240 remain, which is 720
    // bytes, so no accent may be cut from its letter.
    const struct {
        std::string unit;
        std::size_t count;
    } cases[] = {{"a", 241}, {"a", 240}, {family, 241}, {accented, 300}};
    for (const auto& c : cases) {
        std::string source;
        for (std::size_t i = 0; i < c.count; ++i)
            source += c.unit;
        WorkRun run{.id = uuid(20), .delivery = samples::action("t")};
        // The run has no report, so this reason is what becomes the summary.
        run.delivery.reason = source;
        // Built from whole units with nothing added at the end: a shortened summary carries no
        // ellipsis.
        std::string expected;
        for (std::size_t i = 0; i < std::min<std::size_t>(c.count, 240); ++i)
            expected += c.unit;
        EXPECT_EQ(WorkTimelineEntry::of(uuid(7), run).summary, expected) << c.unit << " x " << c.count;
    }
}

// The kind is matched with its case, so "Command" is refused where "command" would be read.
TEST(WorkCheck, KindsAreExactRawTexts) {
    const WorkCheck check{uuid(90), "Screenshot of the window", WorkCheck::Kind::gui};
    EXPECT_EQ(encodeText(check),
              R"({"id":"00000000-0000-4000-8000-000000000090","name":"Screenshot of the window",)"
              R"("kind":"gui"})");
    EXPECT_EQ(decodeText<WorkCheck>(encodeText(check)), check);
    EXPECT_THROW(decodeText<WorkCheck>(R"({"id":"00000000-0000-4000-8000-000000000090","name":"x",)"
                                       R"("kind":"Command"})"),
                 DecodingError);
}

} // namespace
} // namespace corvane::workRunTests
