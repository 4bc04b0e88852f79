#pragma once

#include "app/ContinuationCoordinator.hpp"
#include "app/continuation/ContinuationSummary.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/async/WaitQueue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

class CodexRuntime;

// The continuation coordinator that reaches the worker through a transport: a function that
// performs one worker command and answers the worker's snapshot (in the application, the worker
// command runtime's `perform`, in process). It polls the snapshot every two seconds, pushes the
// user's continuation settings when started, sends the pages' commands one at a time and loads
// the whole task history page by page.
//
// A counter of the commands started (`mutationRevision`) lets a poll or a history load drop a
// reply that a command overtook: a command's own reply is the one that counts. Main thread only;
// its tasks hold it weakly, so create it with create().
class WorkerContinuationCoordinator final
    : public ContinuationCoordinator,
      public std::enable_shared_from_this<WorkerContinuationCoordinator> {
    struct Token {};

public:
    using Transport = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerCommand)>;
    // Suspends the caller for the interval; ends early (by throwing) when the caller is cancelled.
    using Sleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds pollInterval{2000};
    static constexpr std::string_view busyMessage = "Another action is finishing. Try again shortly.";

    // Without a sleep, the poll waits on a monotonic timer of the `timers` executor. Each reply of
    // the worker is summarised there before it is published, and a snapshot that a newer one
    // replaces is released there: going through every action of a long list, and freeing it, is
    // work the main thread is spared.
    static std::shared_ptr<WorkerContinuationCoordinator> create(boost::asio::any_io_executor main,
                                                                 boost::asio::any_io_executor timers,
                                                                 Transport transport, Sleep sleep = {});
    // The transport that performs each command through the worker command runtime, in process.
    static Transport performingThrough(std::shared_ptr<CodexRuntime> codex);

    WorkerContinuationCoordinator(Token, boost::asio::any_io_executor main,
                                  boost::asio::any_io_executor timers, Transport transport, Sleep sleep);
    ~WorkerContinuationCoordinator() override;
    WorkerContinuationCoordinator(const WorkerContinuationCoordinator&) = delete;
    WorkerContinuationCoordinator& operator=(const WorkerContinuationCoordinator&) = delete;

    void start(bool enabled, std::int64_t retryMinutes, std::int64_t countdownSeconds) override;
    void stop() override;
    void setWatched(Watcher watcher, bool watched) override;
    void workerChanged() override;
    boost::asio::awaitable<void> refresh() override { return refresh(false); }
    // Fetches and publishes the snapshot, then, when asked, pushes the stored settings. Never
    // throws: a failure shows as not connected with its description as the monitor's issue.
    boost::asio::awaitable<void> refresh(bool pushConfiguration);
    void setConnected(bool connected) override { connected_.set(connected); }
    void setMonitorIssue(std::optional<std::string> issue) override { monitorIssue_.set(std::move(issue)); }
    boost::asio::awaitable<void> send(WorkerCommand command) override;
    // Replaces the task history with every work item of the worker's queue, walking its pages,
    // then puts the worker's page back where it was. Returns at once while a load runs.
    boost::asio::awaitable<void> loadTaskHistory() override;
    // Publishes a snapshot: connected, its issue, and its queue's items merged into the history.
    // The snapshot is summarised on the calling thread; the worker's replies are summarised off it.
    void apply(WorkerSnapshot snapshot);

    // Send a command without waiting for it; nothing is sent while another command waits, and
    // the outcome shows only in `lastResult`.
    void discover() override;
    void expedite(Uuid action) override;
    void cancel(Uuid action) override;

    const Published<std::optional<WorkerSnapshot>>& snapshot() const override { return snapshot_; }
    const ContinuationSummary& summary() const override { return summary_; }
    // "Updated", or the description of the last command's failure.
    const Published<std::optional<std::string>>& lastResult() const { return lastResult_; }
    const Published<std::optional<std::string>>& monitorIssue() const override { return monitorIssue_; }
    const Published<bool>& commandInFlight() const override { return commandInFlight_; }
    const Published<bool>& connected() const override { return connected_; }
    // Every work item seen, merged from each snapshot and replaced by a complete load.
    const Published<std::vector<WorkItem>>& taskHistory() const { return taskHistory_; }
    const Published<bool>& loadingHistory() const { return loadingHistory_; }
    const Published<std::int64_t>& mutationRevision() const { return mutationRevision_; }
    bool polling() const { return static_cast<bool>(task_); }

    std::string statusLine() const {
        return ContinuationViews::statusLine(snapshot_, connected_, monitorIssue_);
    }

private:
    // A reply of the worker with its summary.
    struct Reply {
        WorkerSnapshot snapshot;
        ContinuationSummary summary;
    };
    // Summarises the snapshot on the executor the caller runs it on.
    static boost::asio::awaitable<Reply> summarised(WorkerSnapshot snapshot);
    // Performs the command and summarises its reply on the timers executor.
    boost::asio::awaitable<Reply> exchange(WorkerCommand command);
    void publish(Reply reply);
    static boost::asio::awaitable<void> poll(std::weak_ptr<WorkerContinuationCoordinator> coordinator,
                                             std::uint64_t generation, Sleep sleep);
    static boost::asio::awaitable<void> refreshOnce(std::weak_ptr<WorkerContinuationCoordinator> coordinator,
                                                    bool pushConfiguration);
    // Shows a failure to reach the worker, unless a command started since `revision`.
    void reportFailure(std::int64_t revision, std::exception_ptr failure);
    // Puts the worker's page back after a history load; publishes it unless a command started.
    boost::asio::awaitable<void> restorePage(std::int64_t offset, std::int64_t revision);
    void sendDetached(WorkerCommand command);

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor timers_; // where replies are summarised and replaced ones released
    // Set before snapshot_ tells its observers, so that they read the two together.
    ContinuationSummary summary_;
    Published<std::optional<WorkerSnapshot>> snapshot_{std::nullopt};
    Published<std::optional<std::string>> lastResult_{std::nullopt};
    Published<std::optional<std::string>> monitorIssue_{std::nullopt};
    Published<bool> commandInFlight_{false};
    Published<bool> connected_{false};
    Published<std::vector<WorkItem>> taskHistory_{};
    Published<bool> loadingHistory_{false};
    Published<std::int64_t> mutationRevision_{0};
    CancellableTask task_;
    Transport transport_;
    Sleep sleep_;
    bool enabled_ = false;
    std::int64_t retryMinutes_ = 30;
    std::int64_t countdownSeconds_ = 5;
    // Tells the poll task whether it is still the current one: start and stop move it on, so a
    // task that a quick stop and start left behind ends at its next step.
    std::uint64_t pollGeneration_ = 0;
    bool windowWatched_ = true;
    bool trayWatched_ = false;
    WaitQueue watchedAgain_;   // the poll, while nothing is watched
    bool pushPending_ = false; // a settings push was asked for and has not reached the worker
};

} // namespace corvane
