#pragma once

#include "app/AccountBudgetDraft.hpp"
#include "app/presentation/DashboardRoute.hpp"
#include "kit/ChangeSignal.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ContinuationCoordinator;
class TaskApprovalFlow;
struct AccountSummary;

// The dashboard's navigation: the page shown, the pages shown before it (oldest first, never
// trimmed), the review of a new task that the add-task page hosts, the section of the Advanced
// page to bring into view, and one budget editor per account. It lives for the whole process, so
// a reopened dashboard returns to its page and history. The dashboard's root view performs the
// route operations; nothing here knows Qt. Main thread only.
class DashboardNavigation {
public:
    const Published<DashboardRoute>& route() const { return route_; }
    const Published<std::vector<DashboardRoute>>& history() const { return history_; }
    // The review of a new task, hosted on the add-task page; none while no task is reviewed.
    const Published<std::shared_ptr<TaskApprovalFlow>>& flow() const { return flow_; }
    const Published<std::optional<SetupSection>>& setupSection() const { return setupSection_; }

    // Shows the page and remembers the one shown before; the current page and the work queue's
    // pages (tasks, addTask), which this release keeps closed, change nothing.
    void navigate(DashboardRoute route);
    // The work queue's own way onto its pages (tasks, addTask), which navigate() refuses: shows
    // the page as navigate() shows any other. Nothing in this release calls it.
    void openWorkQueuePage(DashboardRoute page);
    // Hosts the review (or none); observers are told even when it is the one already held.
    void setFlow(std::shared_ptr<TaskApprovalFlow> flow);
    // On the add-task page, one page back inside the review while it is past its first page and
    // nothing is being submitted; otherwise returns to the page shown before, or to the overview
    // when there is none.
    void back();
    // Leaves the add-task page once its task was submitted: to the page shown before, never to
    // addTask itself, and to tasks when there is none.
    void finishAddTask();
    // Brings the section of the Advanced page into view.
    void showSetup(SetupSection section);
    // The Advanced page's own choice of section (opening or closing one of its setup groups),
    // without a change of page.
    void setSetupSection(std::optional<SetupSection> section) { setupSection_.set(section); }

    // The account's budget editor, made once per summary id and kept for the life of the
    // navigation, whatever a later summary says. Its write sends the routing budget command for
    // the summary's first context through the coordinator.
    std::shared_ptr<AccountBudgetDraft> budgetDraft(const AccountSummary& summary,
                                                    std::shared_ptr<ContinuationCoordinator> coordinator);

private:
    // Remembers the current route and makes `route` current, unless it already is.
    void show(DashboardRoute route);
    // Makes the last route of the history current, or `fallback` when there is none.
    void popHistory(DashboardRoute fallback);

    Published<DashboardRoute> route_{DashboardRoute::overview};
    Published<std::vector<DashboardRoute>> history_{};
    Published<std::shared_ptr<TaskApprovalFlow>> flow_{};
    Published<std::optional<SetupSection>> setupSection_{std::nullopt};
    std::map<std::string, std::shared_ptr<AccountBudgetDraft>, std::less<>> budgetDrafts_;
};

} // namespace corvane
