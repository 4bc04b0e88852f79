// The queue's one scheduling step: supervision of the tasks in flight, then the start of at most
// one waiting task, and the status line that says where the queue stands.

#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/continuation/RaisedFlag.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/ReportValidation.hpp"
#include "engine/work/WorkQueueEngine.hpp"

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

bool isActive(WorkState state) {
    return state == WorkState::running || state == WorkState::validating || state == WorkState::needsReview;
}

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

asio::awaitable<void> WorkQueueEngine::tick(ContinuationConfiguration configuration) {
    return onStrand([this, configuration = std::move(configuration)]() mutable -> asio::awaitable<void> {
        co_await tickOnStrand(std::move(configuration));
    });
}

asio::awaitable<void> WorkQueueEngine::tickOnStrand(ContinuationConfiguration configuration) {
    if (processing_ || !store_.writable())
        co_return;
    const RaisedFlag processing(processing_);
    forgetTickAllowance();

    if (configuration.paused || configuration.stopped) {
        closeBoundedAdmission(store_, automationHeld);
        if (!store_.writable())
            co_return;
    }
    automaticTasks_.clear();
    if (routing_)
        co_await refreshFromRouting(configuration);

    if (!co_await superviseInFlight(configuration))
        co_return;
    if (!co_await belowConcurrencyLimit())
        co_return;
    if (const std::optional<std::string_view> hold = co_await dispatchHold(configuration)) {
        store_.setStatus(std::string(*hold));
        co_return;
    }
    if (co_await offerCandidates(configuration))
        co_return;

    const auto& items = store_.value().items;
    const auto waiting = std::ranges::find(items, WorkState::waiting, &WorkItem::state);
    store_.setStatus(waiting == items.end() ? std::string(waitingSeeReason)
                                            : waiting->title + ": " + waiting->reason);
}

asio::awaitable<void> WorkQueueEngine::refreshFromRouting(const ContinuationConfiguration& configuration) {
    const WorkQueueConfiguration compatible =
        co_await routing_->compatibilityConfiguration(store_.value().configuration, configuration.codexHome);
    // A configure that landed during the hop stays: only the budget fields derived from the
    // account budgets are taken onto the configuration as it is now.
    store_.replaceConfigurationUnjournaled(replacingBudgetFields(store_.value().configuration, compatible));

    std::vector<WorkItem> managed;
    for (const WorkItem& item : store_.value().items) {
        if (item.autoManaged.value_or(false))
            managed.push_back(item);
    }
    for (WorkItem& item : managed) {
        const Uuid id = item.id;
        if (co_await routing_->autoManagementEnabled(std::move(item)))
            automaticTasks_.insert(id);
    }
}

asio::awaitable<bool> WorkQueueEngine::superviseInFlight(const ContinuationConfiguration& configuration) {
    std::vector<WorkItem> inFlight;
    for (const WorkItem& item : store_.value().items) {
        if (isActive(item.state))
            inFlight.push_back(item);
    }
    for (WorkItem& task : inFlight) {
        store_.setStatus(std::string(*supervisionLabel(task.state)) + ": " + task.title);
        if (task.state == WorkState::needsReview && !reviewNeedsSupervision(task))
            continue;
        try {
            co_await supervise(std::move(task), configuration);
        } catch (const std::exception& error) {
            store_.setIssue(error.what());
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<bool> WorkQueueEngine::belowConcurrencyLimit() {
    const auto active = static_cast<std::int64_t>(std::ranges::count_if(
        store_.value().items, [](const WorkItem& item) { return isActive(item.state); }));
    const std::int64_t inFlight = active + static_cast<std::int64_t>(possibleContinuations_.size());
    std::int64_t limit = 1;
    if (routing_) {
        const RoutingSnapshot routingState = co_await routing_->snapshot();
        limit = routingState.configuration.maximumConcurrentTasks;
    }
    co_return inFlight < limit;
}

asio::awaitable<std::optional<std::string_view>>
WorkQueueEngine::dispatchHold(const ContinuationConfiguration& configuration) {
    const WorkQueueSnapshot& queue = store_.value();
    if (policyUpdates_ != 0 || configuration.paused || configuration.stopped ||
        (!queue.configuration.enabled && automaticTasks_.empty()))
        co_return queueOffOrPaused;
    if (native_ && !(co_await native_->qualificationHolds()).empty())
        co_return nativeQualificationHeld;
    if (std::ranges::all_of(store_.value().items,
                            [](const WorkItem& item) { return isTerminal(item.state); }))
        co_return backlogComplete;
    if (!reportingAvailable_)
        co_return reportingUnavailable;
    co_return std::nullopt;
}

bool WorkQueueEngine::isEligible(const WorkItem& candidate) const {
    if (automaticTasks_.contains(candidate.id))
        return true;
    if (candidate.autoManaged.value_or(false))
        return false;
    const WorkQueueConfiguration& settings = store_.value().configuration;
    return settings.enabled && !settings.paused;
}

asio::awaitable<bool> WorkQueueEngine::offerCandidates(const ContinuationConfiguration& configuration) {
    // The positions in backlog order, so that a stable sort by priority leaves equal priorities
    // in that order; then a copy of each task in dispatch order. Sorting positions rather than
    // tasks keeps a long backlog from being moved about.
    const std::vector<WorkItem>& items = store_.value().items;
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
        if (!candidate.routing && candidate.retryAt && *candidate.retryAt > now_())
            continue;
        // Already on the strand: dispatchNext's hop would only add its cost to every candidate.
        if (co_await dispatchOnStrand(std::move(candidate), configuration))
            co_return true;
    }
    co_return false;
}

} // namespace corvane
