// Reports that managed runs leave for the work queue: a saved report file, or a block at the end
// of the final answer of the latest run of a target, until the queue acknowledges them.
#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"
#include "tests/networking/cursor/CursorRunsHome.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane::cursorRunReportsTests {
namespace {

namespace fs = std::filesystem;
using testing::CursorRunsHome;
using testing::ScopedEnvironment;

class CursorRunReportsTest : public ::testing::Test {
protected:
    WorkReport report(const Uuid& runID, std::int64_t sequence) const {
        WorkReport made;
        made.taskID = taskID;
        made.runID = runID;
        made.thread = ConversationRef(home.target().cursorTarget());
        made.sequence = sequence;
        return made;
    }

    // A finished run whose final answer ends with the report's block (or none).
    Uuid finishedRun(const std::optional<WorkReport>& answered, Uuid runID = platform::randomUuid()) {
        std::string answer = "All done.";
        if (answered)
            answer += "\n[CORVANE-RESULT]" + json::encodeText(*answered) + "[/CORVANE-RESULT]";
        const nlohmann::json result = {{"type", "result"}, {"subtype", "success"}, {"result", answer}};
        const ScopedEnvironment stream(
            "FAKE_AGENT_STREAM",
            home.stream({R"({"type":"system","session_id":")" + home.target().conversationID + "\"}",
                         R"({"type":"assistant","request_id":"req-1"})", result.dump()})
                .string());
        home.launcher().launch(home.target(), "Do the work", runID);
        EXPECT_TRUE(CursorRunsHome::awaitGone(home.runs().record(runID).process->pid));
        home.clock().advance(1);
        return runID;
    }

    void save(const Uuid& runID, const std::string& text) const {
        std::ofstream(home.runs().reportURL(runID)) << text;
    }

    const Uuid taskID = platform::randomUuid();
    CursorRunsHome home;
};

TEST_F(CursorRunReportsTest, OnlyTheLatestRunOfATargetIsReadForItsAnswer) {
    // The older run's answer block names another run: reading it would fail the call.
    finishedRun(report(platform::randomUuid(), 1));
    const Uuid newer = platform::randomUuid();
    const WorkReport answered = report(newer, 1);
    finishedRun(answered, newer);
    EXPECT_EQ(home.runs().pendingReports(), std::vector<WorkReport>{answered});

    home.runs().acknowledge(report(newer, 3));
    EXPECT_TRUE(home.runs().pendingReports().empty()) << "sequence 1 came after an acknowledged 3";
}

TEST_F(CursorRunReportsTest, ASavedReportWinsOverTheAnswerUntilAcknowledged) {
    const Uuid runID = platform::randomUuid();
    const WorkReport saved = report(runID, 1);
    finishedRun(report(runID, 2), runID);
    save(runID, json::encodeText(saved));
    EXPECT_EQ(home.runs().pendingReports(), std::vector<WorkReport>{saved});

    // Acknowledged, the saved report hides the newer answer block too; its file is removed.
    home.runs().acknowledge(saved);
    EXPECT_FALSE(fs::exists(home.runs().reportURL(runID)));
    save(runID, json::encodeText(saved));
    EXPECT_TRUE(home.runs().pendingReports().empty());

    // A report file naming another run falls back to the answer.
    save(runID, json::encodeText(report(platform::randomUuid(), 5)));
    EXPECT_EQ(home.runs().pendingReports(), std::vector<WorkReport>{report(runID, 2)});
}

TEST_F(CursorRunReportsTest, AcknowledgingKeepsAReportFileThatHoldsAnotherReport) {
    const Uuid runID = finishedRun(std::nullopt);
    save(runID, json::encodeText(report(runID, 2)));
    home.runs().acknowledge(report(runID, 1));
    EXPECT_TRUE(fs::exists(home.runs().reportURL(runID)));
    EXPECT_EQ(home.runs().record(runID).acknowledgedReport, report(runID, 1));

    WorkReport foreign = report(runID, 3);
    foreign.thread = ConversationRef::fromKey("another-thread");
    EXPECT_THROW(home.runs().acknowledge(foreign), DataFault);

    save(runID, "not a report");
    EXPECT_ANY_THROW(home.runs().acknowledge(report(runID, 4)));
    EXPECT_EQ(home.runs().record(runID).acknowledgedReport, report(runID, 4));
}

} // namespace
} // namespace corvane::cursorRunReportsTests
