// The adapter's qualification holds, stop confirmations and run reports.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "networking/cursor/CursorProcessLookup.hpp"
#include "platform/files/OwnedFile.hpp"

#include <filesystem>

namespace corvane {
namespace {

// Reads the agent's report file of a run; nothing when it is missing, foreign, too large or
// not a report.
std::optional<WorkReport> reportFile(const std::filesystem::path& path) {
    try {
        return json::decodeText<WorkReport>(
            NativeRunFiles::readOwned(path, NativeCLIStream::maximumReportBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<NativeQualificationHold>
NativeCLIAdapter::qualificationHold(const NativeSessionRecord& session) {
    if (session.runIDs.empty())
        return std::nullopt;
    const Uuid& runID = session.runIDs.back();
    std::optional<NativeRunRecord> run;
    try {
        run = runs_.readRecord(runID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!run || !run->qualificationNonce || run->ownerConfirmedStopped == true)
        return std::nullopt;
    std::optional<CodexWorkState::Phase> phase;
    try {
        phase = sessionState(session).phase;
    } catch (const std::exception&) {
        // A state that cannot be read proves no end: the hold stands.
    }
    if (phase && *phase != CodexWorkState::Phase::running && *phase != CodexWorkState::Phase::unknown)
        return std::nullopt;
    return NativeQualificationHold{.id = session.reference.key(),
                                   .accountID = session.account.id,
                                   .runID = runID,
                                   .reason = phase == CodexWorkState::Phase::running
                                                 ? "Native delivery check is running"
                                                 : "Native delivery check needs stopped-run review"};
}

asio::awaitable<std::vector<NativeQualificationHold>> NativeCLIAdapter::qualificationHolds() {
    return onStrand([this]() -> asio::awaitable<std::vector<NativeQualificationHold>> {
        std::vector<std::string> keys;
        for (const auto& [key, session] : sessions_)
            keys.push_back(key);
        std::vector<NativeQualificationHold> holds;
        for (const std::string& key : keys) {
            const NativeSessionRecord session = sessions_.at(key);
            if (auto hold = qualificationHold(session))
                holds.push_back(std::move(*hold));
        }
        co_return holds;
    });
}

asio::awaitable<void> NativeCLIAdapter::confirmStopped(std::string thread, Uuid runID) {
    return onStrand([this, thread = std::move(thread), runID]() -> asio::awaitable<void> {
        const NativeSessionRecord* session = stored(thread);
        if (!session || session->runIDs.empty() || session->runIDs.back() != runID)
            throw DataFault(DataFault::invalid);
        std::optional<NativeRunRecord> run = runs_.readRecord(runID);
        if (!run)
            throw DataFault(DataFault::invalid);
        if (run->processID && run->processKey) {
            const auto identity = lookupCursorProcess(*run->processID);
            if (identity && identity->key() == *run->processKey)
                throw Refusal::invalid("The assigned native process is still running");
        }
        run->ownerConfirmedStopped = true;
        runs_.writeRecord(*run);
        co_return;
    });
}

std::optional<WorkReport> NativeCLIAdapter::readPendingReport(const Uuid& runID) {
    const std::optional<NativeRunRecord> run = runs_.readRecord(runID);
    if (!run)
        return std::nullopt;
    const std::string thread = run->session.reference.key();
    const std::filesystem::path pending = runs_.pendingReport(runID);
    std::error_code error;
    if (std::filesystem::symlink_status(pending, error).type() != std::filesystem::file_type::not_found) {
        const std::optional<WorkReport> filed = reportFile(pending);
        if (filed && filed->runID == runID && filed->thread == thread)
            return filed == run->acknowledgedReport ? std::nullopt : filed;
    }
    const NativeSessionRecord* session = stored(thread);
    if (!session || session->runIDs.empty() || session->runIDs.back() != runID)
        return std::nullopt;
    const NativeSessionRecord record = *session;
    const CodexWorkState state = sessionState(record);
    if (state.phase != CodexWorkState::Phase::completed || !state.thread.known || !state.finalResponse)
        return std::nullopt;
    std::optional<WorkReport> answered = NativeCLIStream::reportEnvelope(*state.finalResponse, runID, thread);
    if (!answered || answered == run->acknowledgedReport)
        return std::nullopt;
    if (run->acknowledgedReport && answered->sequence < run->acknowledgedReport->sequence)
        return std::nullopt;
    return answered;
}

asio::awaitable<std::vector<WorkReport>> NativeCLIAdapter::pendingReports() {
    return onStrand([this]() -> asio::awaitable<std::vector<WorkReport>> {
        std::vector<Uuid> runIDs;
        for (const auto& [key, session] : sessions_)
            runIDs.insert(runIDs.end(), session.runIDs.begin(), session.runIDs.end());
        std::vector<WorkReport> reports;
        for (const Uuid& runID : runIDs) {
            if (auto report = readPendingReport(runID))
                reports.push_back(std::move(*report));
        }
        co_return reports;
    });
}

asio::awaitable<void> NativeCLIAdapter::acknowledge(WorkReport report) {
    return onStrand([this, report = std::move(report)]() -> asio::awaitable<void> {
        std::optional<NativeRunRecord> run = runs_.readRecord(report.runID);
        if (!run || run->session.reference.key() != report.thread)
            throw DataFault(DataFault::invalid);
        run->acknowledgedReport = report;
        runs_.writeRecord(*run);
        const std::filesystem::path pending = runs_.pendingReport(report.runID);
        std::optional<std::string> bytes;
        try {
            bytes = NativeRunFiles::readOwned(pending, NativeCLIStream::maximumReportBytes);
        } catch (const std::exception&) {
            co_return;
        }
        if (json::decodeText<WorkReport>(*bytes) == report)
            platform::removeOwnedFile(pending);
    });
}

} // namespace corvane
