#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/DispatchReservation.hpp"
#include "domain/work/BoundedTestReview.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "domain/work/WorkRun.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/agents/ManagedChatWorkQueue.hpp"
#include "engine/continuation/AttachedWorkQueue.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueuePorts.hpp"
#include "engine/work/WorkQueueState.hpp"
#include "platform/async/Actor.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

class AccountRoutingEngine;

// The single owner of the work queue: the backlog of approved tasks, the enrolled chats, the
// queue's settings and its journal (WorkQueueStore), kept with the gates that decide dispatch in
// its WorkQueueState. An actor with no timers or tasks of its own:
// its owner feeds it inputs, asks it questions, and later issues its commands and drives its tick.
// It reaches the outside world only through the operations and collaborators given at
// construction; while one of those is awaited other calls may run, so every awaiting operation
// checks afterwards what it decided on.
//
// Construction loads and repairs the journal synchronously (see WorkQueueStore) before the engine
// is shared. The three constants it leaves can be read from any thread.
//
// The engine keeps its state and its strand; its parts are plain classes that work on the state
// on the strand: the commands (WorkQueueCommands and the parts it hands each command to), the
// tick (WorkQueueScheduler), the supervision of runs (RunSupervisor) and the dispatch of a task
// (TaskDispatcher).
//
// It is the queue a continuation engine drives (AttachedWorkQueue) and the queue behind the
// managed chats of native sessions (ManagedChatWorkQueue): every operation of both runs on its
// strand.
class WorkQueueEngine final : public Actor, public AttachedWorkQueue, public ManagedChatWorkQueue {
public:
    static constexpr std::string_view staleAssignment =
        "Assignment is stale or does not match an active task/run";
    static constexpr std::string_view unresolvedHistory = "Historical account ownership is unresolved";

    // The facilities date every record and name every new run and action. `reporter` is the
    // absolute path of the program agents run, followed by "--worker-work-report", to hand in a
    // report (the prompt quotes it for the shell where it must); the ports are how it reaches the
    // agents, their accounts and the routing engine (WorkQueuePorts).
    WorkQueueEngine(const asio::any_io_executor& executor, WorkQueueJournal journal, std::string reporter,
                    const EngineFacilities& facilities, WorkQueuePorts ports);
    WorkQueueEngine(const WorkQueueEngine&) = delete;
    WorkQueueEngine& operator=(const WorkQueueEngine&) = delete;

    // The chats the queue owned when it was built (empty when it was held).
    const std::unordered_set<ConversationRef>& initialOwnedThreads() const override {
        return initialOwnedThreads_;
    }
    // The recovery sources of the tasks it loaded, of any state, in backlog order.
    const std::vector<WorkRecoverySource>& initialRecoverySources() const override {
        return initialRecoverySources_;
    }
    // "Work queue held: " and the reason when the journal could not be loaded or repaired.
    const std::optional<std::string>& startupIssue() const override { return startupIssue_; }

    // Queries. They answer from the queue as it is, also while it is held, and change nothing.

    // One page of the queue (workQueuePage::of). Published runs carry no message text.
    asio::awaitable<WorkQueueSnapshot> snapshot(std::int64_t offset) override;
    asio::awaitable<std::unordered_set<ConversationRef>> ownedThreads() override;
    asio::awaitable<std::vector<WorkRecoverySource>> recoverySources() override;
    // Whether an active task needs the desktop.
    asio::awaitable<bool> interactiveReserved();
    // The one active task, trimmed; nothing when there is none or more than one.
    asio::awaitable<std::optional<WorkItem>> assignment() override;
    // The active task whose last run is `runID`, trimmed; refused (invalid) with the stale text.
    asio::awaitable<WorkItem> assignment(Uuid taskID, Uuid runID) override;
    // Two of the task's runs from the offset, oldest first, published (workQueuePage::history);
    // for the agent working on its current run, once the routing engine allows the run's account
    // to see the task's data.
    asio::awaitable<std::vector<WorkRun>> history(Uuid taskID, Uuid runID, std::int64_t offset) override;
    // Whether an active task other than the excluded chat's works in the workspace (any active
    // task, when no workspace is given or the task's chat is no longer enrolled).
    asio::awaitable<bool> conflicts(std::optional<std::string> workspace, ConversationRef excluding) override;
    asio::awaitable<std::vector<DispatchReservation>> reservations() override;
    // The whole stored task, message texts included.
    asio::awaitable<std::optional<WorkItem>> item(Uuid id) override;
    asio::awaitable<bool> hasSource(std::string sourceKey) override;

    // Inputs from the owner and the continuation engine.

    asio::awaitable<void> setReportingAvailable(bool available);
    // A change raises the generation; losing the desktop closes every open bounded test.
    asio::awaitable<void> setInteractive(bool interactive) override;
    asio::awaitable<void> setExternalActivity(std::vector<CodexThreadState> chats,
                                              std::vector<ContinuationAction> possible) override;
    asio::awaitable<void> invalidatePreflight() override;
    asio::awaitable<void> policyUpdate(bool begin) override;

    // Queues a task made for a managed chat (through the put command) when the queue does not
    // hold it yet, then marks the task managed from `sourceKey` with the checkpoint and the
    // project of its routing. An existing task must have the same chat and instructions and no
    // other source key ("Managed task identity changed"); one already adopted from the same key
    // is left as it is and nothing is written.
    asio::awaitable<void> adopt(WorkItem item, std::string sourceKey, WorkCheckpoint checkpoint,
                                ContinuationConfiguration configuration) override;
    // Sets or clears the routing request of a queued or waiting task whose last send is neither
    // under way, accepted nor uncertain; a request carries its project onto the task.
    asio::awaitable<void> assign(Uuid taskID, std::optional<TaskRouting> routing);
    // Withdraws the confirmation that the queue's Codex account bills by subscription only.
    asio::awaitable<void> invalidateBillingVerification() override;

    // Changes the queue as the command says, or refuses it with Refusal. Every command
    // is refused first while the queue is held or stopped, and otherwise raises the generation,
    // also when its own checks then refuse it.
    asio::awaitable<void> command(WorkQueueCommand command, ContinuationConfiguration configuration) override;

    // The queue's one scheduling step (WorkQueueScheduler), driven once per cycle by its owner
    // after it handed over the chats and continuations outside the queue. Never throws.
    asio::awaitable<void> tick(ContinuationConfiguration configuration) override;

    // The attempt to start one queued or waiting task, as the tick offers it (TaskDispatcher).
    // Never throws. False when nothing was sent; true once a send was attempted and its outcome
    // recorded: accepted, proven unsent (the task waits again, retried no sooner than a minute
    // later) or uncertain (the task needs review and is never sent again on its own).
    asio::awaitable<bool> dispatchNext(WorkItem task, ContinuationConfiguration configuration);

    // Reopens a closed or expired two-target bounded test for its remaining send
    // (BoundedTestReviewer).
    asio::awaitable<void> reviewRemainingDispatch(BoundedTestReview review,
                                                  ContinuationConfiguration configuration);

private:
    // Constants.
    std::unordered_set<ConversationRef> initialOwnedThreads_;
    std::vector<WorkRecoverySource> initialRecoverySources_;
    std::optional<std::string> startupIssue_;
    WorkQueueCollaborators with_;

    // State, touched only on the strand by the engine and its parts.
    WorkQueueState state_;
};

} // namespace corvane
