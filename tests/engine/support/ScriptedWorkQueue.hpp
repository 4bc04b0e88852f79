#pragma once

// A stand-in for the work queue engine behind the continuation engine's AttachedWorkQueue: it
// logs every call, answers from fields the test sets, can fail its two failing operations, and
// can hold its next command until the test releases it.

#include "engine/continuation/AttachedWorkQueue.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane::testing {

class ScriptedWorkQueue final : public AttachedWorkQueue {
public:
    // The constants, read when the continuation engine is built.
    std::unordered_set<ConversationRef> initialOwned;
    std::vector<WorkRecoverySource> initialSources;
    std::optional<std::string> issueAtStart;

    // What the queries answer.
    std::unordered_set<ConversationRef> owned;
    std::vector<WorkRecoverySource> sources;
    WorkQueueSnapshot page;
    std::optional<WorkItem> current;
    bool conflicting = false;
    std::vector<DispatchReservation> held;

    // Failures of the operations that may fail.
    std::exception_ptr commandFailure;
    std::exception_ptr billingFailure;
    // Applied by a successful command, before it returns.
    std::function<void(const WorkQueueCommand&)> onCommand;

    // Every call, in order: "invalidatePreflight", "invalidateBillingVerification",
    // "policyUpdate(true)", "setInteractive(false)", "command", "snapshot(2)", "ownedThreads",
    // "recoverySources", "tick", "setExternalActivity", "assignment", "history", "conflicts",
    // "reservations".
    std::vector<std::string> calls;
    std::vector<WorkQueueCommand> commands;
    // What the last setExternalActivity gave.
    std::vector<CodexThreadState> activityChats;
    std::vector<ContinuationAction> possibleContinuations;

    // The next command waits, after it is logged, until releaseCommand().
    void holdNextCommand() { holdCommand_ = true; }
    void releaseCommand() { parked_.release(0, true); }

    const std::unordered_set<ConversationRef>& initialOwnedThreads() const override { return initialOwned; }
    const std::vector<WorkRecoverySource>& initialRecoverySources() const override { return initialSources; }
    const std::optional<std::string>& startupIssue() const override { return issueAtStart; }

    asio::awaitable<void> setExternalActivity(std::vector<CodexThreadState> chats,
                                              std::vector<ContinuationAction> possible) override;
    asio::awaitable<void> tick(ContinuationConfiguration configuration) override;
    asio::awaitable<WorkQueueSnapshot> snapshot(std::int64_t offset) override;
    asio::awaitable<std::unordered_set<ConversationRef>> ownedThreads() override;
    asio::awaitable<std::vector<WorkRecoverySource>> recoverySources() override;
    asio::awaitable<void> command(WorkQueueCommand command, ContinuationConfiguration configuration) override;
    asio::awaitable<std::optional<WorkItem>> assignment() override;
    asio::awaitable<WorkItem> assignment(Uuid taskID, Uuid runID) override;
    asio::awaitable<std::vector<WorkRun>> history(Uuid taskID, Uuid runID, std::int64_t offset) override;
    asio::awaitable<void> invalidatePreflight() override;
    asio::awaitable<void> invalidateBillingVerification() override;
    asio::awaitable<void> policyUpdate(bool begin) override;
    asio::awaitable<void> setInteractive(bool interactive) override;
    asio::awaitable<bool> conflicts(std::optional<std::string> workspace, ConversationRef excluding) override;
    asio::awaitable<std::vector<DispatchReservation>> reservations() override;

private:
    bool holdCommand_ = false;
    ParkedWaits<int, bool> parked_;
};

} // namespace corvane::testing
