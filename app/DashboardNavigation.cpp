/*
 * Moves the dashboard between its pages and hands out the budget editors. Forward moves go through
 * show(), which pushes the page being left; back() and finishAddTask() take pages off that history
 * again. Both directions set the history before the route, so it already matches when the route
 * changes.
 */
#include "app/DashboardNavigation.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/TaskApprovalFlow.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/routing/RoutingCommand.hpp"

#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The budget write of one account: the routing budget command through the coordinator, whose
// refusals (another command waiting, a concurrent change) reach the editor unchanged.
asio::awaitable<void> writeAccountBudget(std::weak_ptr<ContinuationCoordinator> coordinator,
                                         std::optional<Uuid> account, AccountBudget edited,
                                         AccountBudget startedFrom) {
    // An account without a context still gets an editor; the refusal comes only here, when a
    // budget is written.
    if (!account)
        throw Refusal::invalid("This account has no registered context to save a budget for");
    // The editor holds the coordinator weakly, and this lock keeps it alive until the awaited send
    // has ended.
    const auto sender = coordinator.lock();
    if (!sender)
        throw Refusal::unavailable("Corvane is stopping");
    // A named value: GCC 12 destroys a temporary in an awaited call's arguments twice.
    const WorkerCommand command = workerCommand::Routing{routingCommand::Budget{
        .accountID = *account, .budget = std::move(edited), .expected = std::move(startedFrom)}};
    co_await sender->send(command);
}

} // namespace

void DashboardNavigation::navigate(DashboardRoute route) {
    if (route == DashboardRoute::tasks || route == DashboardRoute::addTask)
        return;
    show(route);
}

void DashboardNavigation::openWorkQueuePage(DashboardRoute page) {
    if (page == DashboardRoute::tasks || page == DashboardRoute::addTask)
        show(page);
}

void DashboardNavigation::show(DashboardRoute route) {
    if (route == route_.get())
        return;
    std::vector<DashboardRoute> history = history_;
    history.push_back(route_);
    history_.set(std::move(history));
    route_.set(route);
}

void DashboardNavigation::setFlow(std::shared_ptr<TaskApprovalFlow> flow) {
    flow_.modify([&](std::shared_ptr<TaskApprovalFlow>& held) { held = std::move(flow); });
}

void DashboardNavigation::back() {
    // When stepBack() answers true, the review took the step, so route and history stay as they
    // are.
    if (route_.get() == DashboardRoute::addTask && flow_.get() && flow_.get()->stepBack())
        return;
    popHistory(DashboardRoute::overview);
}

void DashboardNavigation::finishAddTask() {
    popHistory(DashboardRoute::tasks);
    // The page popped can be addTask when another page was shown: from overview with history
    // [tasks, addTask], the pop yields addTask, and tasks replaces it without a new history entry.
    if (route_.get() == DashboardRoute::addTask)
        route_.set(DashboardRoute::tasks);
}

void DashboardNavigation::popHistory(DashboardRoute fallback) {
    std::vector<DashboardRoute> history = history_;
    DashboardRoute previous = fallback;
    // With history [overview, advanced], the route becomes advanced and [overview] remains. The
    // page being left is not remembered.
    if (!history.empty()) {
        previous = history.back();
        history.pop_back();
    }
    history_.set(std::move(history));
    route_.set(previous);
}

void DashboardNavigation::showSetup(SetupSection section) {
    // Set apart from the route, so the section changes even when the Advanced page is already
    // shown and navigate() does nothing.
    setupSection_.set(section);
    navigate(DashboardRoute::advanced);
}

std::shared_ptr<AccountBudgetDraft>
DashboardNavigation::budgetDraft(const AccountSummary& summary,
                                 std::shared_ptr<ContinuationCoordinator> coordinator) {
    if (const auto cached = budgetDrafts_.find(summary.id); cached != budgetDrafts_.end())
        return cached->second;
    const std::optional<Uuid> account =
        summary.contextIDs.empty() ? std::nullopt : std::optional<Uuid>(summary.contextIDs.front());
    auto draft = std::make_shared<AccountBudgetDraft>(
        summary.budget, [weak = std::weak_ptr<ContinuationCoordinator>(coordinator),
                         account](AccountBudget edited, AccountBudget startedFrom) {
            // The coroutine takes its arguments by value, so a write under way does not depend on
            // this lambda's captures.
            return writeAccountBudget(weak, account, std::move(edited), std::move(startedFrom));
        });
    budgetDrafts_.emplace(summary.id, draft);
    return draft;
}

} // namespace corvane
