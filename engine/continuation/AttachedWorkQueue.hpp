#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/DispatchReservation.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "domain/work/WorkRun.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

// What the continuation engine uses of a work queue engine: the queue it ticks once per cycle,
// forwards the owner's queue commands and queries to, and keeps informed of policy changes, of
// desktop interactivity and of the continuations that may still be running. The continuation
// engine holds at most one, fixed for its life.
//
// The three constants are fixed when the queue is built and are read from any executor. Every
// operation is a coroutine that runs on the queue's own executor and resumes its caller on the
// caller's.
class AttachedWorkQueue {
public:
    virtual ~AttachedWorkQueue() = default;

    // The chats the queue owned when it was built, in their equivalence form
    // (ConversationRef::equivalenceForm), as ownedThreads() gives them.
    virtual const std::unordered_set<ConversationRef>& initialOwnedThreads() const = 0;
    // The failures queue tasks continued when the queue was built.
    virtual const std::vector<WorkRecoverySource>& initialRecoverySources() const = 0;
    // Why the queue is held since it was built ("Work queue held: " and the load error); absent
    // when it loaded. While present, the continuation engine sends nothing on its own and takes
    // no owner send.
    virtual const std::optional<std::string>& startupIssue() const = 0;

    // The conversations of the continuation cycle's discovery and the continuation actions that
    // may still be running, replacing the previous lists.
    virtual boost::asio::awaitable<void> setExternalActivity(std::vector<CodexThreadState> chats,
                                                             std::vector<ContinuationAction> possible) = 0;
    // The queue's own cycle: supervision and dispatch of its tasks. Problems go into its snapshot.
    virtual boost::asio::awaitable<void> tick(ContinuationConfiguration configuration) = 0;
    // The page of the queue's snapshot that starts at the task offset.
    virtual boost::asio::awaitable<WorkQueueSnapshot> snapshot(std::int64_t offset) = 0;
    // The chats the queue owns now, in their equivalence form.
    virtual boost::asio::awaitable<std::unordered_set<ConversationRef>> ownedThreads() = 0;
    // The failures queue tasks continue now.
    virtual boost::asio::awaitable<std::vector<WorkRecoverySource>> recoverySources() = 0;

    // Performs one queue command; after it returns, ownedThreads(), recoverySources() and
    // snapshot() reflect it.
    virtual boost::asio::awaitable<void> command(WorkQueueCommand command,
                                                 ContinuationConfiguration configuration) = 0;
    // The one task being worked on, carrying only its last run; absent when none or several are.
    virtual boost::asio::awaitable<std::optional<WorkItem>> assignment() = 0;
    // The task that the task and run ids name while both are active; fails otherwise.
    virtual boost::asio::awaitable<WorkItem> assignment(Uuid taskID, Uuid runID) = 0;
    // One page of the task's runs from the offset; fails when task and run do not match.
    virtual boost::asio::awaitable<std::vector<WorkRun>> history(Uuid taskID, Uuid runID,
                                                                 std::int64_t offset) = 0;

    // Moves the queue's dispatch generation on, so that a dispatch being prepared rechecks
    // before it submits.
    virtual boost::asio::awaitable<void> invalidatePreflight() = 0;
    // Moves the generation on and saves the queue's configuration with its subscription billing
    // no longer verified; fails, keeping the flag, when that save fails.
    virtual boost::asio::awaitable<void> invalidateBillingVerification() = 0;
    // One boundary of a policy update, counted as the continuation engine counts them.
    virtual boost::asio::awaitable<void> policyUpdate(bool begin) = 0;
    // Whether the interactive desktop is available to queue work.
    virtual boost::asio::awaitable<void> setInteractive(bool interactive) = 0;

    // Whether a task on a chat other than `excluding` is running, validating or under review and
    // holds the workspace: any workspace when `workspace` is absent or the task's chat has no
    // enrolled target, otherwise one that overlaps it.
    virtual boost::asio::awaitable<bool> conflicts(std::optional<std::string> workspace,
                                                   ConversationRef excluding) = 0;
    // One reservation for each task that is running, validating or under review.
    virtual boost::asio::awaitable<std::vector<DispatchReservation>> reservations() = 0;

protected:
    AttachedWorkQueue() = default;
    AttachedWorkQueue(const AttachedWorkQueue&) = default;
    AttachedWorkQueue& operator=(const AttachedWorkQueue&) = default;
};

} // namespace corvane
