#pragma once

#include "domain/work/WorkReport.hpp"
#include "domain/worker/WorkerCommand.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <utility>
#include <vector>

namespace corvane {

// Hands each report the source holds to the engine, in the source's order, and acknowledges it
// to the source only once the engine took it. A report the engine refused is not acknowledged, so
// the source offers it again at a later refresh; a failed acknowledgement is dropped (the report
// was taken all the same). A source that cannot list its reports is skipped this time.
//
// `Engine` offers `command(WorkerCommand)` (the continuation engine); `ReportSource` offers
// `pendingReports()` and `acknowledge(WorkReport)` (the native registry, the Cursor backend).
template <class Engine, class ReportSource>
boost::asio::awaitable<void> submitPendingReports(Engine& engine, ReportSource& source) {
    std::vector<WorkReport> reports;
    try {
        reports = co_await source.pendingReports();
    } catch (const std::exception&) {
        co_return;
    }
    for (const WorkReport& report : reports) {
        bool submitted = false;
        try {
            const workerCommand::Work submit{workQueueCommand::Report{report}};
            co_await engine.command(submit);
            submitted = true;
        } catch (const std::exception&) {
        }
        if (!submitted)
            continue;
        try {
            co_await source.acknowledge(report);
        } catch (const std::exception&) {
        }
    }
}

} // namespace corvane
