/*
 * Runs the work queue's operations on the engine's strand, over one shared `state_` and one set of
 * collaborators. Construction reads the loaded store and copies out the owned chats and recovery
 * sources. The setters then feed in the gates, and raising the store's generation lets an
 * operation suspended in an await, such as the configuration command, notice that its basis
 * changed. Commands, ticks, dispatches and reviews each build a short-lived part over the shared
 * state and await it, so whatever must outlast the call belongs in `state_`.
 */
#include "engine/work/WorkQueueEngine.hpp"

#include "domain/work/OwnedThreadKeys.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/BoundedTestReviewer.hpp"
#include "engine/work/TaskDispatcher.hpp"
#include "engine/work/WorkQueueCommands.hpp"
#include "engine/work/WorkQueueScheduler.hpp"

#include <utility>

namespace corvane {

WorkQueueEngine::WorkQueueEngine(const asio::any_io_executor& executor, WorkQueueJournal journal,
                                 std::string reporter, const EngineFacilities& facilities,
                                 WorkQueuePorts ports)
    : Actor(executor)
    , with_(std::move(reporter), facilities, std::move(ports))
    , state_(std::move(journal)) {
    const WorkQueueStore& store = state_.store;
    startupIssue_ = store.startupIssue();
    // A held queue stops here with the reason kept, so both initial lists stay empty.
    if (startupIssue_)
        return;
    initialOwnedThreads_ = ownedThreadKeys(store.value(), store.journal().codexHome());
    // Nothing is deduplicated: two tasks with the same recovery source add it twice.
    for (const WorkItem& item : store.value().items) {
        if (item.recoverySource)
            initialRecoverySources_.push_back(*item.recoverySource);
    }
}

asio::awaitable<void> WorkQueueEngine::setReportingAvailable(bool available) {
    return onStrand([this, available]() -> asio::awaitable<void> {
        state_.reportingAvailable = available;
        // Raised even when the value stays the same, unlike in `setInteractive`, so repeating a
        // call can still make a waiting configuration command refuse.
        state_.store.raiseGeneration();
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::setInteractive(bool interactive) {
    return onStrand([this, interactive]() -> asio::awaitable<void> {
        if (interactive != state_.interactive)
            state_.store.raiseGeneration();
        // Needs the old value, so it has to run before the assignment below; after it, this test
        // could not be true and losing the desktop would close nothing.
        if (state_.interactive && !interactive)
            closeBoundedAdmission(state_.store, boundedDispatch::desktopUnavailable);
        state_.interactive = interactive;
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::setExternalActivity(std::vector<CodexThreadState> chats,
                                                           std::vector<ContinuationAction> possible) {
    return onStrand(
        [this, chats = std::move(chats), possible = std::move(possible)]() mutable -> asio::awaitable<void> {
            // Both lists are replaced with no await between them, so other work on the strand does
            // not see a new one beside an old one. The generation stays as it is.
            state_.externalChats = std::move(chats);
            state_.possibleContinuations = std::move(possible);
            co_return;
        });
}

asio::awaitable<void> WorkQueueEngine::invalidatePreflight() {
    return onStrand([this]() -> asio::awaitable<void> {
        state_.store.raiseGeneration();
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::policyUpdate(bool begin) {
    return onStrand([this, begin]() -> asio::awaitable<void> {
        // Counts overlapping updates: begin, begin, end leaves 1, so one is still open. An end
        // without a begin stays at 0 instead of going negative.
        if (begin)
            ++state_.policyUpdates;
        else if (state_.policyUpdates > 0)
            --state_.policyUpdates;
        state_.store.raiseGeneration();
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::command(WorkQueueCommand command,
                                               ContinuationConfiguration configuration) {
    // `mutable` lets the captured arguments be moved onward; in a const closure, std::move would
    // give const values.
    return onStrand([this, command = std::move(command),
                     configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
        WorkQueueCommands commands(state_, with_);
        co_await commands.run(std::move(command), std::move(configuration));
    });
}

asio::awaitable<void> WorkQueueEngine::tick(ContinuationConfiguration configuration) {
    return onStrand([this, configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
        WorkQueueScheduler scheduler(state_, with_);
        co_await scheduler.tick(std::move(configuration));
    });
}

asio::awaitable<bool> WorkQueueEngine::dispatchNext(WorkItem task, ContinuationConfiguration configuration) {
    return onStrand([this, task = std::move(task),
                     configuration = std::move(configuration)]() mutable -> asio::awaitable<bool> {
        TaskDispatcher dispatcher(state_, with_);
        co_return co_await dispatcher.dispatch(std::move(task), configuration);
    });
}

asio::awaitable<void> WorkQueueEngine::reviewRemainingDispatch(BoundedTestReview review,
                                                               ContinuationConfiguration configuration) {
    return onStrand(
        [this, review, configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
            BoundedTestReviewer reviewer(state_, with_);
            co_await reviewer.review(review, std::move(configuration));
        });
}

} // namespace corvane
