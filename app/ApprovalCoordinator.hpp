#pragma once

#include "app/ActivityLogWriter.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/LivePrompt.hpp"
#include "domain/approval/SchedulerEvent.hpp"
#include "engine/approval/EngineSnapshot.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/async/WaitQueue.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "storage/ActivityLog.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

class ApprovalEngine;
class SaveFailureTracker;

namespace platform {
class Logger;
}

// The main-thread bridge between the approval engine and everything the user sees. It mirrors
// the engine's latest snapshot, keeps the most recent finished activity in memory, writes every
// finished entry to the activity log through the shared save-failure tracker, keeps the machine
// from idle-sleeping while a countdown runs, and carries the user's Cancel back to the engine.
//
// The log's writes run in order on a serial executor off the main thread; their outcomes come
// back to the main thread, where the tracker records them. An entry the log could not take is
// kept (ActivityLogWriter) and written before the next entry, or by the tracker's Try Again;
// until then it is listed among `unsaved`.
//
// Main thread only. Its two consumer tasks hold it weakly; create it with create().
class ApprovalCoordinator final : public std::enable_shared_from_this<ApprovalCoordinator> {
    struct Token {};

public:
    // The most entries `recent` keeps.
    static constexpr std::size_t recentLimit = 200;
    // What the save-failure notice names when a write of the log failed.
    static constexpr std::string_view logSubject = "the activity log";
    static constexpr std::string_view keepAwakeReason = "Corvane is counting down an agent prompt";

    struct Services {
        std::shared_ptr<platform::PowerAssertion> power;
        std::shared_ptr<platform::Logger> appLog; // the application's "app" logger
        // Where the stop also tells of entries it could not save, besides the app logger:
        // standard error. None: the app logger alone.
        std::shared_ptr<platform::Logger> standardError = nullptr;
    };

    // The log is written on a strand of `background`.
    static std::shared_ptr<ApprovalCoordinator>
    create(boost::asio::any_io_executor main, const boost::asio::any_io_executor& background,
           std::shared_ptr<ApprovalEngine> engine, ActivityLog log,
           std::shared_ptr<SaveFailureTracker> saveFailures, Services services);
    ApprovalCoordinator(Token, boost::asio::any_io_executor main,
                        const boost::asio::any_io_executor& background,
                        std::shared_ptr<ApprovalEngine> engine, ActivityLog log,
                        std::shared_ptr<SaveFailureTracker> saveFailures, Services services);
    ~ApprovalCoordinator();
    ApprovalCoordinator(const ApprovalCoordinator&) = delete;
    ApprovalCoordinator& operator=(const ApprovalCoordinator&) = delete;

    // Starts following the engine's snapshots and finished activity, and reads the newest entries
    // of the log and rotates it when needed, both off the main thread: `recent` takes the entries
    // read once they are in, behind those finished meanwhile. Called once.
    void start();
    // Stops following the engine's snapshots and lets the machine sleep again, then waits until
    // every finished entry is written: the engine's activity stream has ended (stop the engine
    // first) and every write of the log has finished. Entries the log refused earlier are
    // written once more; when even that fails, how many are lost is told to the app logger and
    // to standard error.
    boost::asio::awaitable<void> stop();
    // Waits until every write of the log asked for so far has finished and its outcome is
    // recorded.
    boost::asio::awaitable<void> written();

    // Cancels the prompt's countdown; returns at once.
    void cancel(const PromptID& prompt);
    // Removes the agent's entries from the log and, once the log was rewritten, from `recent`.
    void clearActivity(Agent agent);
    // The path of a user's action to the engine.
    boost::asio::awaitable<void> send(SchedulerEvent event);

    // A finished entry: first in `recent` (which keeps recentLimit) and appended to the log.
    // The log's appends are grouped: while one is under way, the entries that finish wait, and
    // the next append writes all of them, in order, in one write and one flush to disk.
    void appendFinished(ActivityEntry entry);
    // Holds the keep-awake activity while `counting`, releases it otherwise.
    void keepAwake(bool counting);

    Published<EngineSnapshot>& snapshot() { return snapshot_; }
    // Newest first.
    Published<std::vector<ActivityEntry>>& recent() { return recent_; }
    // The ids of the entries of `recent` that are not in the log: not written yet, or dropped
    // after the log refused too many.
    Published<std::unordered_set<Uuid>>& unsaved() { return unsaved_; }
    const ActivityLog& log() const { return log_; }
    bool keepingAwake() const { return awake_ != nullptr; }

    // The prompts whose countdown runs, in snapshot order.
    std::vector<LivePrompt> countingPrompts() const;
    // The prompts held for the user (approval failed, or never approved automatically); not
    // those held by a pause or a sleep.
    std::vector<LivePrompt> needsYouPrompts() const;
    // The sources whose status is a problem, by id.
    std::vector<std::pair<SourceID, SourceStatus>> sourcesNeedingAttention() const;

private:
    struct Consumer;
    using Write = std::function<void(ActivityLogWriter&)>;

    // Runs the write on the log's strand after every write asked for earlier, then records its
    // outcome on the main thread and tells `done` whether it succeeded. A failure is kept by the
    // tracker with `retry` (the write itself when none is given) as its Try Again.
    void write(Write write, std::function<void(bool)> done = {}, Write retry = {});
    // Puts the entries read from the log (oldest first) behind those in `recent`, or logs why the
    // log could not be read.
    void takeHistory(std::vector<ActivityEntry> loaded, const std::optional<std::string>& failure);
    // Takes what the writer reports of its entries into `unsaved`.
    void settle(const ActivityLogWriter::Outcome& outcome);
    // Says how many entries the log never took, and why, as the program quits.
    void reportHeldAtStop() const;
    // Hands every waiting entry to the log as one append.
    void appendWaiting();

    static boost::asio::awaitable<void> followSnapshots(std::weak_ptr<ApprovalCoordinator> coordinator,
                                                        std::shared_ptr<ApprovalEngine> engine,
                                                        std::shared_ptr<Consumer> consumer);
    static boost::asio::awaitable<void> followFinished(std::weak_ptr<ApprovalCoordinator> coordinator,
                                                       std::shared_ptr<ApprovalEngine> engine,
                                                       std::shared_ptr<Consumer> consumer);

    boost::asio::any_io_executor main_;
    boost::asio::strand<boost::asio::any_io_executor> logStrand_;
    std::shared_ptr<ApprovalEngine> engine_;
    ActivityLog log_;
    std::shared_ptr<ActivityLogWriter> writer_; // used on logStrand_ only
    std::shared_ptr<SaveFailureTracker> saveFailures_;
    Services services_;

    Published<EngineSnapshot> snapshot_{EngineSnapshot::empty()};
    Published<std::vector<ActivityEntry>> recent_;
    Published<std::unordered_set<Uuid>> unsaved_;
    std::shared_ptr<Consumer> snapshots_;
    std::shared_ptr<Consumer> finished_;
    std::unique_ptr<platform::PowerAssertion::Activity> awake_;
    std::vector<ActivityEntry> waiting_; // finished, not yet handed to the log, oldest first
    std::size_t appendsUnderWay_ = 0;
    std::uint64_t finishedCount_ = 0; // entries finished since the start
    std::size_t writesUnderWay_ = 0;
    WaitQueue writesDone_; // waiting until no write is under way
    // The entries the writer keeps because the log refused them, as of the last write, and
    // that write's error.
    std::size_t held_ = 0;
    std::string heldBecause_;
};

} // namespace corvane
