// The reports that managed runs' agents leave for the work queue, and their acknowledgement.
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/NativeCLIStream.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"

#include <unordered_map>

namespace corvane {
namespace {

constexpr std::size_t reportLimit = 16 * 1024;

// The report saved in the run's file; nothing when there is none or it cannot be read as one.
std::optional<WorkReport> savedReport(const std::filesystem::path& file) {
    try {
        return json::decodeText<WorkReport>(CursorManagedRuns::readOwnedFile(file, reportLimit));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<WorkReport> CursorManagedRuns::pendingReports() const {
    const std::vector<CursorManagedRun> runs = records();
    // The latest run of each target: the latest preparedAt, the first listed among equals.
    std::unordered_map<CursorTargetReference, const CursorManagedRun*> latest;
    for (const CursorManagedRun& run : runs) {
        auto [found, added] = latest.try_emplace(run.identity.cursorTarget(), &run);
        if (!added && run.preparedAt > found->second->preparedAt)
            found->second = &run;
    }
    std::vector<WorkReport> reports;
    for (const CursorManagedRun& run : runs) {
        if (auto report = pendingReport(run, latest.at(run.identity.cursorTarget()) == &run))
            reports.push_back(std::move(*report));
    }
    return reports;
}

std::optional<WorkReport> CursorManagedRuns::pendingReport(const CursorManagedRun& run,
                                                           bool latestOfTarget) const {
    // A run is loaded only for a Cursor chat (CursorManagedRuns::load).
    const ConversationRef thread(run.identity.cursorTarget());
    if (auto saved = savedReport(reportURL(run.runID));
        saved && saved->runID == run.runID && saved->thread == thread) {
        if (saved == run.acknowledgedReport)
            return std::nullopt;
        return saved;
    }
    if (!latestOfTarget)
        return std::nullopt;
    const CodexWorkState state = observe(run, clock_->now());
    if (!state.thread.known || state.phase != CodexWorkState::Phase::completed || !state.finalResponse)
        return std::nullopt;
    auto answered = NativeCLIStream::reportEnvelope(*state.finalResponse, run.runID, thread);
    if (!answered || answered == run.acknowledgedReport ||
        (run.acknowledgedReport && run.acknowledgedReport->sequence > answered->sequence))
        return std::nullopt;
    return answered;
}

void CursorManagedRuns::acknowledge(const WorkReport& report) const {
    CursorManagedRun run = record(report.runID);
    if (report.thread != ConversationRef(run.identity.cursorTarget()))
        throw DataFault(DataFault::invalid);
    run.acknowledgedReport = report;
    write(run);
    std::string saved;
    try {
        saved = readOwnedFile(reportURL(run.runID), reportLimit);
    } catch (const std::exception&) {
        return;
    }
    if (json::decodeText<WorkReport>(saved) == report)
        platform::removeOwnedFile(reportURL(run.runID));
}

} // namespace corvane
