// The queue's read operations: pages for the worker snapshot, the assignment questions of agents,
// and the facts other automation consults to keep its hands off queue work.

#include "domain/core/Refusal.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/work/OwnedThreadKeys.hpp"
#include "domain/work/WorkQueuePage.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane {
namespace {

// The active task whose last run is `runID`, or null.
const WorkItem* currentAssignment(const WorkQueueSnapshot& queue, const Uuid& taskID, const Uuid& runID) {
    // Both ids have to match, and the run has to be the last one: for a task with runs r1 and r2,
    // asking with r1 gives null. The pointer leads into the queue's own items, so it must not be
    // kept across a suspension or a change of the queue.
    const auto found = std::ranges::find_if(queue.items, [&](const WorkItem& item) {
        return item.id == taskID && !item.runs.empty() && item.runs.back().id == runID &&
               isActive(item.state);
    });
    return found == queue.items.end() ? nullptr : &*found;
}

} // namespace

asio::awaitable<WorkQueueSnapshot> WorkQueueEngine::snapshot(std::int64_t offset) {
    // Like every read here except history, this one does not suspend once it is on the strand, so
    // it sees the queue in a single state.
    return onStrand([this, offset]() -> asio::awaitable<WorkQueueSnapshot> {
        co_return workQueuePage::of(state_.store.value(), offset);
    });
}

asio::awaitable<std::unordered_set<ConversationRef>> WorkQueueEngine::ownedThreads() {
    return onStrand([this]() -> asio::awaitable<std::unordered_set<ConversationRef>> {
        co_return ownedThreadKeys(state_.store.value(), state_.store.journal().codexHome());
    });
}

asio::awaitable<std::vector<WorkRecoverySource>> WorkQueueEngine::recoverySources() {
    return onStrand([this]() -> asio::awaitable<std::vector<WorkRecoverySource>> {
        std::vector<WorkRecoverySource> sources;
        // Tasks in any state count, finished ones included, and a source shared by two tasks
        // appears twice.
        for (const WorkItem& item : state_.store.value().items) {
            if (item.recoverySource)
                sources.push_back(*item.recoverySource);
        }
        co_return sources;
    });
}

asio::awaitable<bool> WorkQueueEngine::interactiveReserved() {
    return onStrand([this]() -> asio::awaitable<bool> {
        // Only an active task reserves the GUI; one that needs it but is not active does not
        // count.
        co_return std::ranges::any_of(state_.store.value().items, [](const WorkItem& item) {
            return item.requiresGUI && isActive(item.state);
        });
    });
}

asio::awaitable<std::optional<WorkItem>> WorkQueueEngine::assignment() {
    return onStrand([this]() -> asio::awaitable<std::optional<WorkItem>> {
        const WorkQueueSnapshot& stored = state_.store.value();
        // Without ids the answer must be unambiguous. The routing configuration can allow several
        // tasks at once, and with two active neither is picked. The caller gets the same empty
        // result as when none is active.
        if (std::ranges::count_if(stored.items, [](const WorkItem& item) { return isActive(item.state); }) >
            1)
            co_return std::nullopt;
        const WorkItem* active = stored.active();
        co_return active ? std::optional(workQueuePage::trimmed(*active)) : std::nullopt;
    });
}

// Naming the task and run makes this work with several active tasks. An agent whose run has been
// superseded or is no longer active gets a refusal, not an empty result.
asio::awaitable<WorkItem> WorkQueueEngine::assignment(Uuid taskID, Uuid runID) {
    return onStrand([this, taskID, runID]() -> asio::awaitable<WorkItem> {
        const WorkItem* task = currentAssignment(state_.store.value(), taskID, runID);
        if (!task)
            throw Refusal::invalid(std::string(staleAssignment));
        co_return workQueuePage::trimmed(*task);
    });
}

asio::awaitable<std::vector<WorkRun>> WorkQueueEngine::history(Uuid taskID, Uuid runID, std::int64_t offset) {
    return onStrand([this, taskID, runID, offset]() -> asio::awaitable<std::vector<WorkRun>> {
        if (!currentAssignment(state_.store.value(), taskID, runID))
            throw Refusal::invalid(std::string(staleAssignment));
        // A copy, because the access check below suspends and the queue may change meanwhile. The
        // dereference holds since the task was found just above with no suspension in between.
        const WorkItem task = *state_.store.item(taskID);
        const std::optional<Uuid> account =
            task.runs.empty() ? std::nullopt : task.runs.back().accountContextID;
        // Past runs are shown only after an access check against the last run's account. With no
        // account recorded, or no routing to ask, that check cannot be made and the request is
        // refused.
        if (!account || !with_.routing)
            throw Refusal::unavailable(std::string(unresolvedHistory));
        // No result is returned, so a denial can only come as an exception, which leaves before a
        // page is built.
        co_await with_.routing->validateDataAccess(task, *account);

        // Built from the copy, so runs added during the check are not in it.
        co_return workQueuePage::history(task, offset);
    });
}

asio::awaitable<bool> WorkQueueEngine::conflicts(std::optional<std::string> workspace,
                                                 ConversationRef excluding) {
    return onStrand([this, workspace = std::move(workspace),
                     excluding = std::move(excluding)]() -> asio::awaitable<bool> {
        const WorkQueueSnapshot& stored = state_.store.value();
        for (const WorkItem& task : stored.items) {
            // The excluded conversation is passed over so that a task does not conflict with
            // itself.
            if (!isActive(task.state) || task.thread == excluding)
                continue;
            // An unknown workspace might be anyone's, so one other active task is enough. With no
            // other active task the loop ends and the answer is still false.
            if (!workspace)
                co_return true;
            // A task whose thread has no enrolled target has no known folder and counts as a
            // conflict. Otherwise the two folders are compared for overlap, with canonicalPath
            // supplied to resolve them.
            const WorkTarget* target = dispatchRules::enrolledTarget(stored, task.thread);
            if (!target ||
                WorkspaceOwnership::overlaps(*workspace, target->workspace, platform::canonicalPath))
                co_return true;
        }
        co_return false;
    });
}

asio::awaitable<std::vector<DispatchReservation>> WorkQueueEngine::reservations() {
    return onStrand([this]() -> asio::awaitable<std::vector<DispatchReservation>> {
        const WorkQueueSnapshot& stored = state_.store.value();
        std::vector<DispatchReservation> held;
        for (const WorkItem& task : stored.items) {
            if (!isActive(task.state))
                continue;
            // Each active task yields an entry even when little is known: the account stays unset
            // before the first run, and the workspace stays unset without an enrolled target. An
            // unset workspace therefore means unknown, not that no folder is in use.
            DispatchReservation reservation{.thread = task.thread};
            if (!task.runs.empty())
                reservation.accountID = task.runs.back().accountContextID;
            if (const WorkTarget* target = dispatchRules::enrolledTarget(stored, task.thread))
                reservation.workspace = target->workspace;
            held.push_back(std::move(reservation));
        }
        co_return held;
    });
}

asio::awaitable<std::optional<WorkItem>> WorkQueueEngine::item(Uuid id) {
    return onStrand([this, id]() -> asio::awaitable<std::optional<WorkItem>> {
        const WorkItem* found = state_.store.item(id);
        // Copied whole, not trimmed as for assignments, since the store's pointer should not leave
        // the strand.
        co_return found ? std::optional(*found) : std::nullopt;
    });
}

asio::awaitable<bool> WorkQueueEngine::hasSource(std::string sourceKey) {
    return onStrand([this, sourceKey = std::move(sourceKey)]() -> asio::awaitable<bool> {
        // Tasks in every state are searched, so a finished one still claims its key. A task
        // without a key matches nothing, not even an empty string.
        co_return std::ranges::any_of(state_.store.value().items,
                                      [&](const WorkItem& item) { return item.sourceKey == sourceKey; });
    });
}

} // namespace corvane
