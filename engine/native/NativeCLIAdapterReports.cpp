// The adapter's qualification holds, stop confirmations and run reports.
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <filesystem>

namespace corvane {
namespace {

// Reads the agent's report file of a run; nothing when it is missing, foreign, too large or
// not a report.
std::optional<WorkReport> reportFile(const std::filesystem::path& path) {
    // With the error code the check does not throw, and symlink_status does not follow links: a
    // link to a missing target is not "not found" and goes on to the read below.
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    try {
        // A failure to read and a failure to decode end alike, as no report, which lets
        // readPendingReport go on to the final reply.
        return json::decodeText<WorkReport>(
            NativeRunFiles::readOwned(path, NativeCLIStream::maximumReportBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Tells whether the session's last run is a qualification that may still be going. A completed,
// idle or interrupted run gives no hold. A running one gives a hold that says so; an unknown or
// unreadable state gives one that asks for review.
asio::awaitable<std::optional<NativeQualificationHold>>
NativeCLIAdapter::Core::qualificationHold(const FileTurn& turn, NativeSessionRecord session) {
    if (session.runIDs.empty())
        co_return std::nullopt;
    const Uuid runID = session.runIDs.back();
    std::optional<NativeRunRecord> run;
    try {
        run = co_await readRecord(runID);
    } catch (const std::exception&) {
        // An unreadable record holds nothing back.
    }
    // Once the owner has confirmed the stop, the hold is gone without a look at the process or its
    // output.
    if (!run || !run->qualificationNonce || run->ownerConfirmedStopped == true)
        co_return std::nullopt;
    // Stays empty if sessionState throws, and is then treated like the unknown phase.
    std::optional<CodexWorkState::Phase> phase;
    try {
        phase = (co_await sessionState(turn, session)).phase;
    } catch (const std::exception&) {
        // A state that cannot be read proves no end: the hold stands.
    }
    if (phase && *phase != CodexWorkState::Phase::running && *phase != CodexWorkState::Phase::unknown)
        co_return std::nullopt;
    // An empty phase is not equal to running, so an unreadable state gets the review reason here.
    co_return NativeQualificationHold{.id = ConversationRef(session.reference),
                                      .accountID = session.account.id,
                                      .runID = runID,
                                      .reason = phase == CodexWorkState::Phase::running
                                                    ? "Native delivery check is running"
                                                    : "Native delivery check needs stopped-run review"};
}

asio::awaitable<std::vector<NativeQualificationHold>> NativeCLIAdapter::qualificationHolds() {
    return onStrand([core = core_] { return core->qualificationHolds(); });
}

asio::awaitable<std::vector<NativeQualificationHold>> NativeCLIAdapter::Core::qualificationHolds() {
    // One turn covers the whole loop, since sessionState may save a conversation id and needs the
    // turn for it. The keys are taken first because that save replaces the map.
    const FileTurn turn = co_await fileTurns_.enter();
    std::vector<NativeSessionReference> references;
    for (const auto& [reference, session] : sessions_)
        references.push_back(reference);
    std::vector<NativeQualificationHold> holds;
    for (const NativeSessionReference& reference : references) {
        if (auto hold = co_await qualificationHold(turn, sessions_.at(reference)))
            holds.push_back(std::move(*hold));
    }
    co_return holds;
}

asio::awaitable<void> NativeCLIAdapter::confirmStopped(NativeSessionReference reference, Uuid runID) {
    return onStrand([core = core_, reference, runID] { return core->confirmStopped(reference, runID); });
}

// Records the owner's word that the last run has ended. It frees a session whose run would
// otherwise stay unknown: lookAtRun then reports it as interrupted, and launch accepts a new
// message.
asio::awaitable<void> NativeCLIAdapter::Core::confirmStopped(NativeSessionReference reference, Uuid runID) {
    const FileTurn turn = co_await fileTurns_.enter();
    const NativeSessionRecord* session = stored(reference);
    // Only the last run can be confirmed; an older id is refused, so a late call cannot mark the
    // run that followed it.
    if (!session || session->runIDs.empty() || session->runIDs.back() != runID)
        throw DataFault(DataFault::invalid);
    const auto confirm = [core = shared_from_this(), runID] {
        std::optional<NativeRunRecord> run = core->runs_.readRecord(runID);
        if (!run)
            throw DataFault(DataFault::invalid);
        // The process number alone proves nothing, because the system reuses numbers. If 4100 was
        // recorded with key A and now belongs to a process with key B, the run's own process is
        // gone and the confirmation is accepted. Without a recorded number and key there is
        // nothing to compare, and the owner's word stands.
        if (run->processID && run->processKey) {
            const auto identity = lookupCursorProcess(*run->processID);
            if (identity && identity->key() == *run->processKey)
                throw Refusal::invalid("The assigned native process is still running");
        }
        run->ownerConfirmedStopped = true;
        core->runs_.writeRecord(*run);
    };
    // The turn is held until the record is written, so this read, change and write is not mixed
    // with another call that takes a turn.
    co_await onFiles(confirm);
}

// Finds the report of a run that has not been acknowledged yet. The report file comes first; the
// final reply is used only if the file gives no report for this very run and conversation.
asio::awaitable<std::optional<WorkReport>> NativeCLIAdapter::Core::readPendingReport(const FileTurn& turn,
                                                                                     Uuid runID) {
    const std::optional<NativeRunRecord> run = co_await readRecord(runID);
    if (!run)
        co_return std::nullopt;
    const ConversationRef thread(run->session.reference);
    const auto readFiled = [path = runs_.pendingReport(runID)] { return reportFile(path); };
    const std::optional<WorkReport> filed = co_await onFiles(readFiled);
    // A filed report equal to the acknowledged one ends the search: the reply is not tried after
    // it.
    if (filed && filed->runID == runID && thread == filed->thread)
        co_return filed == run->acknowledgedReport ? std::nullopt : filed;
    // sessionState reads a session's last run only, so the reply can serve just that one. Older
    // runs can still report through their file.
    const NativeSessionRecord* session = stored(run->session.reference);
    if (!session || session->runIDs.empty() || session->runIDs.back() != runID)
        co_return std::nullopt;
    const CodexWorkState state = co_await sessionState(turn, *session);
    // The reply may already be there while the process is running, so the phase must be completed
    // before it is taken as the answer.
    if (state.phase != CodexWorkState::Phase::completed || !state.thread.known || !state.finalResponse)
        co_return std::nullopt;
    std::optional<WorkReport> answered = NativeCLIStream::reportEnvelope(*state.finalResponse, runID, thread);
    if (!answered || answered == run->acknowledgedReport)
        co_return std::nullopt;
    // An older report than the acknowledged one is dropped: after sequence 3, an answer with 2 is
    // not pending. A different report with 3 or more is.
    if (run->acknowledgedReport && answered->sequence < run->acknowledgedReport->sequence)
        co_return std::nullopt;
    co_return answered;
}

asio::awaitable<std::vector<WorkReport>> NativeCLIAdapter::pendingReports() {
    return onStrand([core = core_] { return core->pendingReports(); });
}

asio::awaitable<std::vector<WorkReport>> NativeCLIAdapter::Core::pendingReports() {
    const FileTurn turn = co_await fileTurns_.enter();
    // The run ids of all sessions are gathered before the first suspension, as reading a report
    // can replace the session map.
    std::vector<Uuid> runIDs;
    for (const auto& [key, session] : sessions_)
        runIDs.insert(runIDs.end(), session.runIDs.begin(), session.runIDs.end());
    std::vector<WorkReport> reports;
    for (const Uuid& runID : runIDs) {
        if (auto report = co_await readPendingReport(turn, runID))
            reports.push_back(std::move(*report));
    }
    co_return reports;
}

asio::awaitable<void> NativeCLIAdapter::acknowledge(WorkReport report) {
    return onStrand([core = core_, report = std::move(report)]() mutable {
        return core->acknowledge(std::move(report));
    });
}

// Stores the report as acknowledged and clears its file. The record is written first: if the work
// ends between the two steps, the file that is left equals the acknowledged report and is not
// offered again.
asio::awaitable<void> NativeCLIAdapter::Core::acknowledge(WorkReport report) {
    const FileTurn turn = co_await fileTurns_.enter();
    const auto record = [core = shared_from_this(), report] {
        std::optional<NativeRunRecord> run = core->runs_.readRecord(report.runID);
        // The report must name the conversation the run belongs to, or nothing is written.
        if (!run || ConversationRef(run->session.reference) != report.thread)
            throw DataFault(DataFault::invalid);
        run->acknowledgedReport = report;
        core->runs_.writeRecord(*run);
        const std::filesystem::path pending = core->runs_.pendingReport(report.runID);
        std::optional<std::string> bytes;
        try {
            bytes = NativeRunFiles::readOwned(pending, NativeCLIStream::maximumReportBytes);
        } catch (const std::exception&) {
            // No readable file means there is nothing to clear, as when the report came from the
            // final reply. The acknowledgement is already stored.
            return;
        }
        // The agent may have filed a newer report since this one was read. Only a file with the
        // same report is removed, so the newer one stays pending.
        if (json::decodeText<WorkReport>(*bytes) == report)
            platform::removeOwnedFile(pending);
    };
    co_await onFiles(record);
}

} // namespace corvane
