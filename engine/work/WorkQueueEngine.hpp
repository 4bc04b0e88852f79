#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/DispatchReservation.hpp"
#include "domain/routing/RoutingCandidate.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkAllowance.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "domain/work/WorkReport.hpp"
#include "domain/work/WorkRun.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/continuation/AttachedWorkQueue.hpp"
#include "engine/native/ManagedChatWorkQueue.hpp"
#include "engine/work/AgentChatRouter.hpp"
#include "engine/work/DispatchContext.hpp"
#include "engine/work/SourceStopCheck.hpp"
#include "engine/work/WorkQueueNativeSessions.hpp"
#include "engine/work/WorkQueueStore.hpp"
#include "platform/async/Actor.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

class AccountRoutingEngine;

// The user's review that reopens a closed two-target bounded test for its one remaining send.
struct BoundedTestReview {
    Uuid taskID;
    Uuid boundsID;
    Uuid completedRunID;
    Uuid reviewID;
    Date expiresAt; // the reopened test's deadline
};

// The single owner of the work queue: the backlog of approved tasks, the enrolled chats, the
// queue's settings and its journal (WorkQueueStore). An actor with no timers or tasks of its own:
// its owner feeds it inputs, asks it questions, and later issues its commands and drives its tick.
// It reaches the outside world only through the operations and collaborators given at
// construction; while one of those is awaited other calls may run, so every awaiting operation
// checks afterwards what it decided on.
//
// Construction loads and repairs the journal synchronously (see WorkQueueStore) before the engine
// is shared. The three constants it leaves can be read from any thread.
//
// It is the queue a continuation engine drives (AttachedWorkQueue) and the queue behind the
// managed chats of native sessions (ManagedChatWorkQueue): every operation of both runs on its
// strand.
class WorkQueueEngine final : public Actor, public AttachedWorkQueue, public ManagedChatWorkQueue {
public:
    using Now = std::function<Date()>;
    using Resolve = std::function<std::string(const ContinuationConfiguration&)>;
    using Read = AgentChatRouter::Read;
    using ReadAllowance = std::function<asio::awaitable<WorkAllowance>(ContinuationConfiguration)>;
    using Submit = AgentChatRouter::Submit;
    using Admit = std::function<asio::awaitable<Uuid>(WorkTarget, WorkAllowance)>;
    using TargetAllowance =
        std::function<asio::awaitable<WorkAllowance>(WorkTarget, ContinuationConfiguration)>;
    using SourceStop = SourceStopCheck::Unbound;
    using BoundSourceStop = SourceStopCheck::Bound;
    using Prepare = std::function<asio::awaitable<void>(std::string thread, ContinuationConfiguration)>;

    static constexpr std::string_view staleAssignment =
        "Assignment is stale or does not match an active task/run";
    static constexpr std::string_view unresolvedHistory = "Historical account ownership is unresolved";

    // Page sizes of what crosses to the worker snapshot and to agents.
    static constexpr std::size_t pageTasks = 10;
    static constexpr std::size_t timelineRuns = 20;
    static constexpr std::size_t historyRuns = 2;

    // `reporter` is the absolute path of the program agents run, followed by
    // "--worker-work-report", to hand in a report (the prompt quotes it for the shell where it
    // must); `resolve` gives the Codex executable a configuration selects; `prepare` opens a chat
    // before a dispatch sends to it (without it chats are sent to as they are); the optional ones
    // may be empty.
    WorkQueueEngine(const asio::any_io_executor& executor, WorkQueueJournal journal, std::string reporter,
                    Now now, Resolve resolve, Read read, ReadAllowance allowance, Submit submit,
                    std::shared_ptr<AgentChats> cursor, std::shared_ptr<AccountRoutingEngine> routing,
                    Admit admit, TargetAllowance targetAllowance,
                    std::shared_ptr<WorkQueueNativeSessions> native, SourceStop sourceStop,
                    BoundSourceStop boundSourceStop, Prepare prepare);
    WorkQueueEngine(const WorkQueueEngine&) = delete;
    WorkQueueEngine& operator=(const WorkQueueEngine&) = delete;

    // The chats the queue owned when it was built (empty when it was held).
    const std::unordered_set<std::string>& initialOwnedThreads() const override {
        return initialOwnedThreads_;
    }
    // The recovery sources of the tasks it loaded, of any state, in backlog order.
    const std::vector<WorkRecoverySource>& initialRecoverySources() const override {
        return initialRecoverySources_;
    }
    // "Work queue held: " and the reason when the journal could not be loaded or repaired.
    const std::optional<std::string>& startupIssue() const override { return startupIssue_; }

    // Queries. They answer from the queue as it is, also while it is held, and change nothing.

    // One page of the queue: at most 10 tasks from the offset (clamped to the backlog), each with
    // its run count and only its last run, the timeline of their last 20 runs each, and the
    // current task trimmed the same way. Published runs carry no message text.
    asio::awaitable<WorkQueueSnapshot> snapshot(std::int64_t offset) override;
    asio::awaitable<std::unordered_set<std::string>> ownedThreads() override;
    asio::awaitable<std::vector<WorkRecoverySource>> recoverySources() override;
    // Whether an active task needs the desktop.
    asio::awaitable<bool> interactiveReserved();
    // The one active task, trimmed; nothing when there is none or more than one.
    asio::awaitable<std::optional<WorkItem>> assignment() override;
    // The active task whose last run is `runID`, trimmed; refused (invalid) with the stale text.
    asio::awaitable<WorkItem> assignment(Uuid taskID, Uuid runID) override;
    // Two of the task's runs from the offset, oldest first, published; for the agent working on
    // its current run, once the routing engine allows the run's account to see the task's data.
    asio::awaitable<std::vector<WorkRun>> history(Uuid taskID, Uuid runID, std::int64_t offset) override;
    // Whether an active task other than the excluded chat's works in the workspace (any active
    // task, when no workspace is given or the task's chat is no longer enrolled).
    asio::awaitable<bool> conflicts(std::optional<std::string> workspace, std::string excluding) override;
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

    // The queue's one scheduling step, driven once per cycle by its owner after it handed over the
    // chats and continuations outside the queue: refreshes the account-derived budget fields and
    // the automatically managed tasks, supervises every task in flight, then, below the
    // concurrency limit and while nothing holds the queue, offers the queued and waiting tasks in
    // priority order to dispatchNext until one starts. Leaves its one-line state in the status and
    // its problems in the issue; never throws. A tick that arrives while another is suspended,
    // and any tick of a queue that can no longer write, returns at once.
    asio::awaitable<void> tick(ContinuationConfiguration configuration) override;

    // The attempt to start one queued or waiting task, as the tick offers it: chooses the chat
    // (the task's own, or one the router picks, after the source chat verifiably stopped and a
    // handoff was prepared), proves that chat is still the enrolled, idle one, judges the
    // allowance and admits the dispatch on an account, within the account's concurrency limit and
    // with the workspace to itself; opens the chat (with `prepare`) and requires it unchanged;
    // then journals the new run with its delivery under way and only then sends the assignment.
    // Never throws. False when nothing was sent: every refusal makes the task wait with the
    // refusal as its reason, a change met while it waited withdraws it silently, and a handoff it
    // prepared that no run records is given up. True once a send was attempted and its outcome
    // recorded: accepted, proven unsent (the task waits again, retried no sooner than a minute
    // later) or uncertain (the task needs review and is never sent again on its own).
    asio::awaitable<bool> dispatchNext(WorkItem task, ContinuationConfiguration configuration);

    // Reopens a closed or expired two-target bounded test for its remaining send after checking
    // that the first step's source chat verifiably stopped where it was, that the destination's
    // account may see the task, and that nothing changed while it looked.
    asio::awaitable<void> reviewRemainingDispatch(BoundedTestReview review,
                                                  ContinuationConfiguration configuration);

private:
    // The engine's view of everything that decides dispatch eligibility, on the strand.
    bool canDispatch(const Uuid& taskID, const ContinuationConfiguration& configuration) const;
    std::optional<std::string_view> exclusivityIssue(const WorkTarget& target, const Uuid& taskID,
                                                     bool needsDesktop) const;
    asio::awaitable<void> reviewOnStrand(BoundedTestReview review, ContinuationConfiguration configuration);
    asio::awaitable<void> commandOnStrand(WorkQueueCommand command, ContinuationConfiguration configuration);

    // One function per command, run on the strand after the command entry.
    asio::awaitable<void> configure(WorkQueueConfiguration request);
    asio::awaitable<void> enroll(workQueueCommand::Enroll request, ContinuationConfiguration configuration);
    void removeTarget(const std::string& thread);
    void qualifyGUI(const workQueueCommand::QualifyGUI& request);
    asio::awaitable<void> put(WorkItem item, ContinuationConfiguration configuration);
    void move(const workQueueCommand::Move& request);
    void report(const WorkReport& report);
    asio::awaitable<void> cancel(Uuid taskID);
    asio::awaitable<void> resolve(workQueueCommand::Resolve request);
    void approveNextDispatch(const workQueueCommand::ApproveNextDispatch& request);

    // The tick's steps (WorkQueueTick.cpp).
    asio::awaitable<void> tickOnStrand(ContinuationConfiguration configuration);
    asio::awaitable<void> refreshFromRouting(const ContinuationConfiguration& configuration);
    // Supervises every task in flight once; false when a supervision threw (its error is the issue).
    asio::awaitable<bool> superviseInFlight(const ContinuationConfiguration& configuration);
    asio::awaitable<bool> belowConcurrencyLimit();
    // Why nothing may start now, as the status says it, or nothing.
    asio::awaitable<std::optional<std::string_view>>
    dispatchHold(const ContinuationConfiguration& configuration);
    // Offers the candidates in dispatch order until one starts; whether one did.
    asio::awaitable<bool> offerCandidates(const ContinuationConfiguration& configuration);
    bool isEligible(const WorkItem& candidate) const;

    // Reconciles a dispatched task's last run with its chat (RunSupervision.cpp): confirms the one
    // turn that took up the assignment, holds the task at a usage limit, hands a failed turn to
    // the owner and a completed one to acceptTerminalTurn. `task` is the task as the tick found
    // it; every change after an await applies only to the stored task while it still works on
    // that run, is not being cancelled and is in a state the change may leave.
    asio::awaitable<void> supervise(WorkItem task, ContinuationConfiguration configuration);
    // Decides what a completed turn means for the task (TerminalTurnAcceptance.cpp): accepted,
    // one scoped follow-up, or review.
    asio::awaitable<void> acceptTerminalTurn(const WorkItem& task, const WorkRun& run,
                                             const CodexWorkState& work,
                                             const ContinuationConfiguration& configuration);
    // The stored task while it still works on the run, is not being cancelled and is in one of
    // the states; otherwise null, and the caller changes nothing.
    const WorkItem* supervised(const Uuid& taskID, const Uuid& runID,
                               std::initializer_list<WorkState> states) const;

    // The stages of dispatchNext, in order; each refuses by throwing, and a withdrawal throws
    // DispatchWithdrawal. The exits turn either into the answer.
    struct DispatchWithdrawal {};
    // `configuration` must outlive the await.
    asio::awaitable<bool> dispatchOnStrand(WorkItem task, const ContinuationConfiguration& configuration);
    // Why the task's own chat cannot take it now, before anything is awaited: it is no longer
    // enrolled, is of a surface the task is not approved for, or needs the desktop while it is
    // unavailable.
    std::optional<std::string_view> receivingChatRefusal(const WorkItem& task) const;
    asio::awaitable<void> route(DispatchContext& dispatch);
    asio::awaitable<void> checkHandoffSource(DispatchContext& dispatch, const WorkTarget& destination);
    asio::awaitable<void> checkReceivingChat(DispatchContext& dispatch);
    asio::awaitable<void> checkChatIdentity(const DispatchContext& dispatch);
    asio::awaitable<void> readAllowance(DispatchContext& dispatch);
    asio::awaitable<void> admit(DispatchContext& dispatch);
    asio::awaitable<void> checkAccountConcurrency(const DispatchContext& dispatch);
    asio::awaitable<void> checkHandoffPreflight(const DispatchContext& dispatch);
    asio::awaitable<bool> waitObserveOnly(DispatchContext& dispatch);
    asio::awaitable<void> openDestination(DispatchContext& dispatch);
    void checkAttemptCap(const DispatchContext& dispatch) const;
    asio::awaitable<bool> submit(DispatchContext& dispatch);
    asio::awaitable<void> recheckHandoffSource(const DispatchContext& dispatch);
    // Records what the send did (`sendError` empty when it returned) and answers true; a failure
    // to record it is thrown.
    asio::awaitable<bool> recordOutcome(const DispatchContext& dispatch, std::exception_ptr sendError);
    // Withdraws when the generation moved or the task may no longer be dispatched.
    void recheck(const DispatchContext& dispatch) const;
    asio::awaitable<bool> waitingExit(DispatchContext& dispatch, std::exception_ptr error);
    asio::awaitable<bool> lateExit(DispatchContext& dispatch);
    // The task waits with the reason of its refused dispatch; a failed write becomes the issue.
    void waitAfterRefusal(const Uuid& taskID, const std::string& reason, bool startedWritable);
    asio::awaitable<void> abandonUnusedHandoff(const DispatchContext& dispatch);
    // The destinations the router may choose for the task, in the order of the enrolled targets.
    asio::awaitable<std::vector<RoutingCandidate>>
    routingCandidates(const WorkItem& task, const ContinuationConfiguration& configuration);
    asio::awaitable<std::optional<RoutingCandidate>>
    routingCandidate(const WorkItem& task, const WorkTarget& target,
                     const ContinuationConfiguration& configuration);

    // Constants.
    std::unordered_set<std::string> initialOwnedThreads_;
    std::vector<WorkRecoverySource> initialRecoverySources_;
    std::optional<std::string> startupIssue_;
    std::string reporter_;
    Now now_;
    Resolve resolve_;
    ReadAllowance allowance_;
    std::shared_ptr<AccountRoutingEngine> routing_;
    Admit admit_;
    TargetAllowance targetAllowance_;
    std::shared_ptr<WorkQueueNativeSessions> native_;
    Prepare prepare_;
    std::shared_ptr<AgentChats> cursor_;
    AgentChatRouter chats_;
    SourceStopCheck sourceStop_;

    // State, touched only on the strand.
    WorkQueueStore store_;
    bool processing_ = false;
    bool interactive_ = false;
    bool reportingAvailable_ = true;
    std::int64_t policyUpdates_ = 0;
    std::vector<CodexThreadState> externalChats_;
    std::vector<ContinuationAction> possibleContinuations_;
    std::unordered_set<Uuid> automaticTasks_;
    // The queue-wide allowance reading of the current tick, or why it failed; a failed read is
    // not repeated within the tick. The tick starts each round with forgetTickAllowance().
    std::optional<WorkAllowance> tickAllowance_;
    std::optional<std::string> tickAllowanceError_;
    void forgetTickAllowance() {
        tickAllowance_.reset();
        tickAllowanceError_.reset();
    }
};

} // namespace corvane
