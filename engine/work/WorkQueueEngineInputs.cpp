// The owner's changes to tasks and settings from outside the command path: adopting a task made
// for a managed chat, setting a task's routing request, and withdrawing the billing verification.

#include "domain/core/Refusal.hpp"
#include "engine/work/WorkQueueCommands.hpp"
#include "engine/work/WorkQueueEngine.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view identityChanged = "Managed task identity changed";
constexpr std::string_view routingLocked = "Only stopped, unsubmitted tasks can change routing";

// Whether a task may take another routing request: it is stopped in the queue and its last send
// is neither under way, accepted nor of unknown outcome.
bool admitsRouting(const WorkItem& task) {
    if (task.state != WorkState::queued && task.state != WorkState::waiting)
        return false;
    if (task.runs.empty())
        return true;
    const ContinuationState send = task.runs.back().delivery.state;
    return send != ContinuationState::dispatching && send != ContinuationState::queued &&
           send != ContinuationState::uncertain;
}

} // namespace

asio::awaitable<void> WorkQueueEngine::adopt(WorkItem item, std::string sourceKey, WorkCheckpoint checkpoint,
                                             ContinuationConfiguration configuration) {
    return onStrand([this, item = std::move(item), sourceKey = std::move(sourceKey),
                     checkpoint = std::move(checkpoint),
                     configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
        state_.store.requireWritable();
        if (const WorkItem* existing = state_.store.item(item.id)) {
            if (existing->thread != item.thread || existing->instructions != item.instructions)
                throw Refusal::invalid(std::string(identityChanged));
            if (existing->sourceKey == sourceKey)
                co_return;
            if (existing->sourceKey)
                throw Refusal::invalid(std::string(identityChanged));
        } else {
            const Uuid id = item.id;
            WorkQueueCommand put = workQueueCommand::Put{item};
            WorkQueueCommands commands(state_, with_);
            co_await commands.run(std::move(put), std::move(configuration));
            // Other calls ran while the task was put: it may be gone again.
            if (!state_.store.item(id))
                co_return;
        }
        const std::optional<Uuid> project =
            item.routing ? std::optional(item.routing->projectID) : std::nullopt;
        state_.store.update(item.id, [&](WorkItem& stored) {
            stored.autoManaged = true;
            stored.sourceKey = sourceKey;
            stored.checkpoint = checkpoint;
            stored.projectID = project;
        });
    });
}

asio::awaitable<void> WorkQueueEngine::assign(Uuid taskID, std::optional<TaskRouting> routing) {
    return onStrand([this, taskID, routing = std::move(routing)]() -> asio::awaitable<void> {
        state_.store.requireWritable();
        const WorkItem* task = state_.store.item(taskID);
        if (!task || !admitsRouting(*task))
            throw Refusal::invalid(std::string(routingLocked));
        state_.store.raiseGeneration();
        state_.store.update(taskID, [&](WorkItem& stored) {
            stored.routing = routing;
            if (routing)
                stored.projectID = routing->projectID;
        });
        co_return;
    });
}

asio::awaitable<void> WorkQueueEngine::invalidateBillingVerification() {
    return onStrand([this]() -> asio::awaitable<void> {
        state_.store.requireWritable();
        state_.store.raiseGeneration();
        state_.store.save(
            [](WorkQueueSnapshot& queue) { queue.configuration.subscriptionOnlyVerified = false; });
        co_return;
    });
}

} // namespace corvane
