#pragma once

#include "app/ContinuationCoordinator.hpp"

namespace corvane {

// The coordinator of an application that runs without the worker: never a snapshot, never
// connected, and every command refused with "Background work is stopped". The pages that read
// the worker then show their empty states. Main thread only.
class AbsentWorkerCoordinator final : public ContinuationCoordinator {
public:
    void start(bool, std::int64_t, std::int64_t) override {}
    void stop() override {}
    void setWatched(Watcher, bool) override {}
    void workerChanged() override {}
    boost::asio::awaitable<void> refresh() override { co_return; }
    void setConnected(bool) override {}
    void setMonitorIssue(std::optional<std::string>) override {}
    boost::asio::awaitable<void> send(WorkerCommand command) override;
    boost::asio::awaitable<void> loadTaskHistory() override { co_return; }
    void expedite(Uuid) override {}
    void cancel(Uuid) override {}
    void discover() override {}

    const Published<std::optional<WorkerSnapshot>>& snapshot() const override { return snapshot_; }
    const ContinuationSummary& summary() const override { return summary_; }
    const Published<bool>& connected() const override { return connected_; }
    const Published<std::optional<std::string>>& monitorIssue() const override { return monitorIssue_; }
    const Published<bool>& commandInFlight() const override { return commandInFlight_; }

private:
    Published<std::optional<WorkerSnapshot>> snapshot_{std::nullopt};
    ContinuationSummary summary_;
    Published<bool> connected_{false};
    Published<std::optional<std::string>> monitorIssue_{std::nullopt};
    Published<bool> commandInFlight_{false};
};

} // namespace corvane
