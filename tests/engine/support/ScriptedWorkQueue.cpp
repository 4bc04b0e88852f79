/*
 * Stands in for the work queue by logging calls by name in `calls` and answering from fields the
 * test sets, with no queue logic behind them. The methods are coroutines, so a call is logged when
 * it is awaited, not when its awaitable is made. Entries are written before any failure is thrown,
 * so refused calls appear in the log too.
 */
#include "tests/engine/support/ScriptedWorkQueue.hpp"

#include "domain/core/Refusal.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace corvane::testing {
namespace {

std::string flagText(bool flag) {
    return flag ? "true" : "false";
}

} // namespace

asio::awaitable<void> ScriptedWorkQueue::setExternalActivity(std::vector<CodexThreadState> chats,
                                                             std::vector<ContinuationAction> possible) {
    calls.emplace_back("setExternalActivity");
    activityChats = std::move(chats);
    possibleContinuations = std::move(possible);
    co_return;
}

asio::awaitable<void> ScriptedWorkQueue::tick(ContinuationConfiguration) {
    calls.emplace_back("tick");
    co_return;
}

asio::awaitable<WorkQueueSnapshot> ScriptedWorkQueue::snapshot(std::int64_t offset) {
    // The offset is part of the entry, so a request for offset 50 reads "snapshot(50)".
    calls.push_back("snapshot(" + std::to_string(offset) + ")");
    WorkQueueSnapshot answer = page;
    // Only the copy's offset changes; the rest of the page is returned whole, whatever the offset.
    answer.offset = offset;
    co_return answer;
}

asio::awaitable<std::unordered_set<ConversationRef>> ScriptedWorkQueue::ownedThreads() {
    calls.emplace_back("ownedThreads");
    co_return owned;
}

asio::awaitable<std::vector<WorkRecoverySource>> ScriptedWorkQueue::recoverySources() {
    calls.emplace_back("recoverySources");
    co_return sources;
}

asio::awaitable<void> ScriptedWorkQueue::command(WorkQueueCommand command, ContinuationConfiguration) {
    calls.emplace_back("command");
    // Kept before the hold and the failure, so a test can inspect a command that is still waiting
    // or that later fails.
    commands.push_back(command);
    // The exchange clears the hold as it reads it, so only one command waits and later ones pass.
    if (std::exchange(holdCommand_, false))
        co_await parked_.wait(0);
    if (commandFailure)
        std::rethrow_exception(commandFailure);
    // Reached only when no failure is set. As both are read after the wait, a test can still
    // change them while the command is held.
    if (onCommand)
        onCommand(command);
}

asio::awaitable<std::optional<WorkItem>> ScriptedWorkQueue::assignment() {
    calls.emplace_back("assignment");
    co_return current;
}

asio::awaitable<WorkItem> ScriptedWorkQueue::assignment(Uuid taskID, Uuid runID) {
    // Logged under the same name as the overload without ids, so `calls` does not tell the two
    // apart.
    calls.emplace_back("assignment");
    // Only the last run counts as active: with runs A and B, asking for A is refused as stale. The
    // empty checks come first because back() needs at least one run.
    if (!current || current->id != taskID || current->runs.empty() || current->runs.back().id != runID)
        throw Refusal::invalid("Assignment is stale or does not match an active task/run");
    co_return *current;
}

asio::awaitable<std::vector<WorkRun>> ScriptedWorkQueue::history(Uuid taskID, Uuid runID,
                                                                 std::int64_t offset) {
    calls.emplace_back("history");
    if (!current || current->id != taskID || current->runs.empty() || current->runs.back().id != runID)
        throw Refusal::invalid("Assignment is stale or does not match an active task/run");
    std::vector<WorkRun> runs;
    // The offset is capped at the number of runs: of three runs, offset 1 gives the last two and
    // offset 5 gives none. It must not be negative, as only the upper end is limited.
    for (auto run = current->runs.begin() + std::min<std::int64_t>(offset, std::ssize(current->runs));
         run != current->runs.end(); ++run) {
        runs.push_back(*run);
    }
    co_return runs;
}

asio::awaitable<void> ScriptedWorkQueue::invalidatePreflight() {
    calls.emplace_back("invalidatePreflight");
    co_return;
}

asio::awaitable<void> ScriptedWorkQueue::invalidateBillingVerification() {
    calls.emplace_back("invalidateBillingVerification");
    if (billingFailure)
        std::rethrow_exception(billingFailure);
    co_return;
}

asio::awaitable<void> ScriptedWorkQueue::policyUpdate(bool begin) {
    // The flag is logged so that a test can check that an update's begin and end come in order.
    calls.push_back("policyUpdate(" + flagText(begin) + ")");
    co_return;
}

asio::awaitable<void> ScriptedWorkQueue::setInteractive(bool interactive) {
    calls.push_back("setInteractive(" + flagText(interactive) + ")");
    co_return;
}

// Both arguments are ignored; the scripted answer holds for any conversation.
asio::awaitable<bool> ScriptedWorkQueue::conflicts(std::optional<std::string>, ConversationRef) {
    calls.emplace_back("conflicts");
    co_return conflicting;
}

asio::awaitable<std::vector<DispatchReservation>> ScriptedWorkQueue::reservations() {
    calls.emplace_back("reservations");
    co_return held;
}

} // namespace corvane::testing
