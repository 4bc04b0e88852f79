// The queue's one scheduling step: supervision of the tasks in flight, then the start of at most
// one waiting task, and the status line that says where the queue stands.

#include "engine/work/WorkQueueScheduler.hpp"

#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ReportValidation.hpp"
#include "engine/continuation/RaisedFlag.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/RunSupervisor.hpp"
#include "engine/work/TaskDispatcher.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view automationHeld = "Automation paused or stopped; review a new bounded test";
constexpr std::string_view queueOffOrPaused = "Work queue is off or paused";
constexpr std::string_view nativeQualificationHeld = "Native qualification is running or needs review";
constexpr std::string_view backlogComplete = "Backlog complete \u2014 nothing queued";
constexpr std::string_view reportingUnavailable = "Waiting for Corvane's reporting endpoint";
constexpr std::string_view waitingSeeReason = "Waiting \u2014 see the affected task's reason";

// What the supervision pass writes as the status before it looks at a task in this state.
std::optional<std::string_view> supervisionLabel(WorkState state) {
    switch (state) {
    case WorkState::running:
        return "Running";
    case WorkState::validating:
        return "Validating";
    case WorkState::needsReview:
        return "Needs review";
    default:
        return std::nullopt;
    }
}

// Whether the pass supervises a task held for review: its last send's outcome is unknown and it
// is not being cancelled, or it is held for a stale report although it already has a valid result.
bool reviewNeedsSupervision(const WorkItem& task) {
    const bool uncertain = !task.runs.empty() &&
                           task.runs.back().delivery.state == ContinuationState::uncertain &&
                           !task.cancelRequested;
    return uncertain || staleHoldHasValidResult(task);
}

std::int64_t priorityOf(const WorkItem& task) {
    return task.routing ? task.routing->priority : 0;
}

} // namespace

asio::awaitable<void> WorkQueueScheduler::tick(ContinuationConfiguration configuration) {
    if (state_.processing || !state_.store.writable())
        co_return;
    const RaisedFlag processing(state_.processing);
    state_.forgetTickAllowance();

    if (configuration.paused || configuration.stopped) {
        closeBoundedAdmission(state_.store, automationHeld);
        if (!state_.store.writable())
            co_return;
    }
    state_.automaticTasks.clear();
    if (with_.routing)
        co_await refreshFromRouting(configuration);

    if (!co_await superviseInFlight(configuration))
        co_return;
    if (!co_await belowConcurrencyLimit())
        co_return;
    if (const std::optional<std::string_view> hold = co_await dispatchHold(configuration)) {
        state_.store.setStatus(std::string(*hold));
        co_return;
    }
    if (co_await offerCandidates(configuration))
        co_return;

    const auto& items = state_.store.value().items;
    const auto waiting = std::ranges::find(items, WorkState::waiting, &WorkItem::state);
    state_.store.setStatus(waiting == items.end() ? std::string(waitingSeeReason)
                                                  : waiting->title + ": " + waiting->reason);
}

asio::awaitable<void> WorkQueueScheduler::refreshFromRouting(const ContinuationConfiguration& configuration) {
    const WorkQueueConfiguration compatible = co_await with_.routing->compatibilityConfiguration(
        state_.store.value().configuration, configuration.codexHome);
    // A configure that landed during the hop stays: only the budget fields derived from the
    // account budgets are taken onto the configuration as it is now.
    state_.store.replaceConfigurationUnjournaled(
        replacingBudgetFields(state_.store.value().configuration, compatible));

    std::vector<WorkItem> managed;
    for (const WorkItem& item : state_.store.value().items) {
        if (item.autoManaged.value_or(false))
            managed.push_back(item);
    }
    for (WorkItem& item : managed) {
        const Uuid id = item.id;
        if (co_await with_.routing->autoManagementEnabled(std::move(item)))
            state_.automaticTasks.insert(id);
    }
}

asio::awaitable<bool> WorkQueueScheduler::superviseInFlight(const ContinuationConfiguration& configuration) {
    std::vector<WorkItem> inFlight;
    for (const WorkItem& item : state_.store.value().items) {
        if (isActive(item.state))
            inFlight.push_back(item);
    }
    for (WorkItem& task : inFlight) {
        state_.store.setStatus(std::string(*supervisionLabel(task.state)) + ": " + task.title);
        if (task.state == WorkState::needsReview && !reviewNeedsSupervision(task))
            continue;
        try {
            RunSupervisor supervisor(state_, with_);
            co_await supervisor.supervise(std::move(task), configuration);
        } catch (const std::exception& error) {
            state_.store.setIssue(error.what());
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<bool> WorkQueueScheduler::belowConcurrencyLimit() {
    const auto active = static_cast<std::int64_t>(std::ranges::count_if(
        state_.store.value().items, [](const WorkItem& item) { return isActive(item.state); }));
    const std::int64_t inFlight = active + static_cast<std::int64_t>(state_.possibleContinuations.size());
    std::int64_t limit = 1;
    if (with_.routing) {
        const RoutingSnapshot routingState = co_await with_.routing->snapshot();
        limit = routingState.configuration.maximumConcurrentTasks;
    }
    co_return inFlight < limit;
}

asio::awaitable<std::optional<std::string_view>>
WorkQueueScheduler::dispatchHold(const ContinuationConfiguration& configuration) {
    const WorkQueueSnapshot& queue = state_.store.value();
    if (state_.policyUpdates != 0 || configuration.paused || configuration.stopped ||
        (!queue.configuration.enabled && state_.automaticTasks.empty()))
        co_return queueOffOrPaused;
    if (with_.native && !(co_await with_.native->qualificationHolds()).empty())
        co_return nativeQualificationHeld;
    if (std::ranges::all_of(state_.store.value().items,
                            [](const WorkItem& item) { return isTerminal(item.state); }))
        co_return backlogComplete;
    if (!state_.reportingAvailable)
        co_return reportingUnavailable;
    co_return std::nullopt;
}

bool WorkQueueScheduler::isEligible(const WorkItem& candidate) const {
    if (state_.automaticTasks.contains(candidate.id))
        return true;
    if (candidate.autoManaged.value_or(false))
        return false;
    const WorkQueueConfiguration& settings = state_.store.value().configuration;
    return settings.enabled && !settings.paused;
}

asio::awaitable<bool> WorkQueueScheduler::offerCandidates(const ContinuationConfiguration& configuration) {
    // The positions in backlog order, so that a stable sort by priority leaves equal priorities
    // in that order; then a copy of each task in dispatch order. Sorting positions rather than
    // tasks keeps a long backlog from being moved about.
    const std::vector<WorkItem>& items = state_.store.value().items;
    std::vector<std::size_t> order;
    for (std::size_t position = 0; position < items.size(); ++position) {
        if (items[position].state == WorkState::queued || items[position].state == WorkState::waiting)
            order.push_back(position);
    }
    std::ranges::stable_sort(order, std::ranges::greater{},
                             [&](std::size_t position) { return priorityOf(items[position]); });
    std::vector<WorkItem> candidates;
    candidates.reserve(order.size());
    for (const std::size_t position : order)
        candidates.push_back(items[position]);

    for (WorkItem& candidate : candidates) {
        if (!isEligible(candidate))
            continue;
        if (!candidate.routing && candidate.retryAt && *candidate.retryAt > with_.now())
            continue;
        // Already on the strand: dispatchNext's hop would only add its cost to every candidate.
        TaskDispatcher dispatcher(state_, with_);
        if (co_await dispatcher.dispatch(std::move(candidate), configuration))
            co_return true;
    }
    co_return false;
}

} // namespace corvane
