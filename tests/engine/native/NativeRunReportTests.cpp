// What follows a native run: qualification holds, the owner's stop confirmation and the run's
// reports, found in its folder or in the agent's final answer.
#include "domain/core/DataFault.hpp"
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::nativeRunReportTests {
namespace {

using testing::run;
using testing::sessionID;
using testing::uuid;

// Each test starts run 50 through startRun and then changes what the adapter reads back, either by
// editing launch.json or by writing pending-report.json into the run folder.
class NativeRunReportTest : public testing::NativeCLIAdapterFixture {
public:
    // Must stay declared before thread, whose initialiser reads account.id; members are
    // initialised in declaration order.
    const AccountContext account = cliAccount(AgentProduct::claudeCode);
    // The thread of the session that startRun reserves.
    const std::string thread =
        NativeSessionReference{AgentProduct::claudeCode, AgentExecutionSurface::cli, account.id, uuid(40)}
            .key();
    // Empty until startRun reserves the session, so a test has to call startRun before it uses the
    // target.
    WorkTarget target;

    // A Claude Code session of the fixture's account whose run 50 is started; the run ends once
    // the release file exists, with `closing` as the rest of its stream.
    void startRun(const std::string& closing) {
        script(claudeOpening(), closing);
        startAdapter(AgentProduct::claudeCode, {account}, {.usage = usageReader()});
        target = reserve(account);
        run(io, adapter->deliver(target, account, "Work.", uuid(50)));
    }

    // Gives one line of stream output. The report is encoded to JSON, set between the markers and
    // then encoded again as the string value of "result", so its quotes are escaped and the line
    // stays one JSON object.
    std::string finalAnswer(const WorkReport& report) const {
        const std::string text = "Done.\n[CORVANE-RESULT]" + json::encodeText(report) + "[/CORVANE-RESULT]";
        return nlohmann::json{{"type", "result"},
                              {"subtype", "success"},
                              {"is_error", false},
                              {"result", text},
                              {"session_id", sessionID}}
                   .dump() +
               "\n";
    }

    // Equal arguments give equal reports, which lets tests compare whole values. report(2) and
    // report(2, "other") share a sequence but differ in content.
    WorkReport report(std::int64_t sequence, std::string completed = "parser") const {
        WorkReport made;
        made.taskID = uuid(60);
        made.runID = uuid(50);
        made.thread = ConversationRef::fromKey(thread);
        made.sequence = sequence;
        made.checkpoint.completed = std::move(completed);
        return made;
    }

    std::filesystem::path pendingFile() const {
        return runFolder(AgentProduct::claudeCode, uuid(50)) / "pending-report.json";
    }

    // Rewrites launch.json on disk behind the adapter's back. Run 50 must have been started
    // before, because the record that was read is dereferenced directly.
    void changeRecord(const std::function<void(NativeRunRecord&)>& change) const {
        const OwnedSnapshotFile<NativeRunRecord> file(runFolder(AgentProduct::claudeCode, uuid(50)) /
                                                      "launch.json");
        NativeRunRecord record = *file.read();
        change(record);
        file.write(record);
    }

    std::vector<NativeQualificationHold> holds() { return run(io, adapter->qualificationHolds()); }
    std::vector<WorkReport> reports() { return run(io, adapter->pendingReports()); }
};

TEST_F(NativeRunReportTest, AQualificationRunHoldsUntilItsEndIsProvenOrConfirmed) {
    // With no closing text the stream ends without a result line, which later leaves the run in
    // need of review.
    startRun("");
    const int pid = *runRecord(AgentProduct::claudeCode, uuid(50))->processID;
    EXPECT_TRUE(holds().empty()) << "an ordinary run holds nothing";
    // The nonce alone turns this into a qualification run: the same live process held nothing one
    // check earlier.
    changeRecord([](NativeRunRecord& record) { record.qualificationNonce = "CORVANE-NATIVE-X"; });

    const NativeQualificationHold running{target.thread, account.id, uuid(50),
                                          "Native delivery check is running"};
    EXPECT_EQ(holds(), std::vector{running});
    // The process is alive and its recorded key still matches, so the owner's word is not accepted
    // yet.
    EXPECT_EQ(refusalOf(adapter->confirmStopped(sessionOf(target), uuid(50))),
              "invalid: The assigned native process is still running");

    finish(pid);
    // Target, account and run id of the hold stay the same once the process has gone; only the
    // reason changes.
    NativeQualificationHold review = running;
    review.reason = "Native delivery check needs stopped-run review";
    EXPECT_EQ(holds(), std::vector{review}) << "gone without a terminal line";

    // The call refused above now succeeds, lifts the hold and leaves the confirmation in the run's
    // record.
    run(io, adapter->confirmStopped(sessionOf(target), uuid(50)));
    EXPECT_TRUE(holds().empty());
    EXPECT_EQ(runRecord(AgentProduct::claudeCode, uuid(50))->ownerConfirmedStopped, true);
}

TEST_F(NativeRunReportTest, StopConfirmationTrustsOnlyTheRecordedProcessIdentity) {
    startRun(claudeResult("Done."));
    const int pid = *runRecord(AgentProduct::claudeCode, uuid(50))->processID;
    // The pid now names a process other than the recorded one.
    changeRecord([](NativeRunRecord& record) { record.processKey = *record.processKey + "0"; });
    // The tool is still alive here. The confirmation passes because the altered processKey no
    // longer matches the live process, so a pid alone does not count as the run.
    run(io, adapter->confirmStopped(sessionOf(target), uuid(50)));
    EXPECT_EQ(runRecord(AgentProduct::claudeCode, uuid(50))->ownerConfirmedStopped, true);
    finish(pid);

    // True only for a DataFault of the invalid kind. An accepted confirmation or a fault of
    // another kind gives false, and other exceptions leave the lambda and fail the test.
    const auto invalid = [&](const Uuid& runID, NativeSessionReference session) {
        try {
            run(io, adapter->confirmStopped(std::move(session), runID));
        } catch (const DataFault& error) {
            return error.kind() == DataFault::invalid;
        }
        return false;
    };
    // With the release file still in place, run 51 would end at once instead of waiting for its
    // own finish.
    std::filesystem::remove(release);
    run(io, adapter->deliver(target, account, "More.", uuid(51)));
    finish(*runRecord(AgentProduct::claudeCode, uuid(51))->processID);
    // Run 51 is now the session's latest, so run 50 can no longer be confirmed although its record
    // exists.
    EXPECT_TRUE(invalid(uuid(50), sessionOf(target))) << "an earlier run of the session";
    // The copy differs in the reservation id alone, and no session was reserved under 99.
    NativeSessionReference unknown = sessionOf(target);
    unknown.reservationID = uuid(99);
    EXPECT_TRUE(invalid(uuid(51), unknown)) << "an unknown session";
}

// One ended run serves all cases; only the pending file and the acknowledged report in its record
// change between them.
TEST_F(NativeRunReportTest, ReportsComeFromTheRunFolderOrTheFinalAnswerOnce) {
    // The final answer reports sequence 2.
    const WorkReport answered = report(2);
    startRun(finalAnswer(answered));
    finish(*runRecord(AgentProduct::claudeCode, uuid(50))->processID);
    // Sequence 4 is above the answer's 2 and the content differs, so the result shows which of the
    // two sources was used.
    const WorkReport filed = report(4, "lexer");
    WorkReport foreign = filed;
    foreign.thread = ConversationRef::fromStoredText("agent:claudeCode:cli:other");

    enum class Pending { none, ofTheRun, ofAnotherThread, oversized, link };
    // An acknowledged report hides those of lower sequence: 3 hides the answer's 2, and the filed
    // 4 hides both file and answer. At equal sequence the content decides, so acknowledging
    // report(2, "other") leaves the answer pending.
    const struct {
        const char* name;
        Pending pending;
        std::optional<WorkReport> acknowledged;
        std::vector<WorkReport> expected;
    } cases[] = {
        {"only the final answer", Pending::none, std::nullopt, {answered}},
        {"a file of the run", Pending::ofTheRun, std::nullopt, {filed}},
        {"a file for another thread", Pending::ofAnotherThread, std::nullopt, {answered}},
        {"a file over 16384 bytes", Pending::oversized, std::nullopt, {answered}},
        {"a file that is a link", Pending::link, std::nullopt, {answered}},
        {"the file acknowledged", Pending::ofTheRun, filed, {}},
        {"the answer acknowledged", Pending::none, answered, {}},
        {"a later sequence acknowledged", Pending::none, report(3), {}},
        {"another report of the same sequence acknowledged", Pending::none, report(2, "other"), {answered}},
    };
    for (const auto& reportCase : cases) {
        // Clears what the previous case left. Removing a symbolic link leaves its target in place,
        // so elsewhere.json is removed separately.
        std::filesystem::remove(pendingFile());
        std::filesystem::remove(folder / "elsewhere.json");
        const std::string bytes =
            json::encodeText(reportCase.pending == Pending::ofAnotherThread ? foreign : filed);
        switch (reportCase.pending) {
        case Pending::none:
            break;
        case Pending::ofTheRun:
        case Pending::ofAnotherThread:
            std::ofstream(pendingFile()) << bytes;
            break;
        case Pending::oversized:
            // Trailing spaces keep the JSON valid, so size is the only thing wrong: the padding
            // brings the file to 16385 bytes, one over the limit.
            std::ofstream(pendingFile()) << bytes << std::string(16385 - bytes.size(), ' ');
            break;
        case Pending::link:
            // The link's target holds a report that is accepted as a plain file, so being a link
            // is what rules it out.
            std::ofstream(folder / "elsewhere.json") << bytes;
            std::filesystem::create_symlink(folder / "elsewhere.json", pendingFile());
            break;
        }
        // Also assigns nullopt, which clears the acknowledgement of the case before.
        changeRecord([&](NativeRunRecord& record) { record.acknowledgedReport = reportCase.acknowledged; });
        EXPECT_EQ(reports(), reportCase.expected) << reportCase.name;
    }
}

// The acknowledgement is recorded in both calls, but the file goes only when its content equals
// the acknowledged report.
TEST_F(NativeRunReportTest, AcknowledgingRemovesOnlyTheSameReportsFile) {
    startRun(claudeResult("Done."));
    finish(*runRecord(AgentProduct::claudeCode, uuid(50))->processID);
    const WorkReport filed = report(1);
    std::ofstream(pendingFile()) << json::encodeText(filed);

    // Same run, thread and sequence as the file, different content: matching by sequence alone
    // would delete a report nobody has acknowledged.
    run(io, adapter->acknowledge(report(1, "other")));
    EXPECT_TRUE(std::filesystem::exists(pendingFile())) << "a different report leaves the file";
    EXPECT_EQ(runRecord(AgentProduct::claudeCode, uuid(50))->acknowledgedReport, report(1, "other"));

    run(io, adapter->acknowledge(filed));
    EXPECT_FALSE(std::filesystem::exists(pendingFile()));
    EXPECT_EQ(runRecord(AgentProduct::claudeCode, uuid(50))->acknowledgedReport, filed);

    // Task, run and sequence still fit run 50; the foreign thread is enough for a refusal.
    WorkReport elsewhere = filed;
    elsewhere.thread = ConversationRef::fromStoredText("agent:claudeCode:cli:other");
    EXPECT_THROW(run(io, adapter->acknowledge(elsewhere)), DataFault);
}

} // namespace
} // namespace corvane::nativeRunReportTests
