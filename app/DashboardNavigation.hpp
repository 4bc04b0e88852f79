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
struct AccountSummary;

// The dashboard's navigation: the page shown, the pages shown before it (oldest first, never
// trimmed), the section of the Advanced page to bring into view, and one budget editor per
// account. It lives for the whole process, so a reopened dashboard returns to its page and
// history. The dashboard's root view performs the route operations; nothing here knows Qt.
// Main thread only.
class DashboardNavigation {
public:
    const Published<DashboardRoute>& route() const { return route_; }
    const Published<std::vector<DashboardRoute>>& history() const { return history_; }
    const Published<std::optional<SetupSection>>& setupSection() const { return setupSection_; }

    // Shows the page and remembers the one shown before; the current page and the work queue's
    // pages (tasks, addTask), which this release keeps closed, change nothing.
    void navigate(DashboardRoute route);
    // Returns to the page shown before, or to the overview when there is none.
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
    // Makes the last route of the history current, or `fallback` when there is none.
    void popHistory(DashboardRoute fallback);

    Published<DashboardRoute> route_{DashboardRoute::overview};
    Published<std::vector<DashboardRoute>> history_{};
    Published<std::optional<SetupSection>> setupSection_{std::nullopt};
    std::map<std::string, std::shared_ptr<AccountBudgetDraft>, std::less<>> budgetDrafts_;
};

} // namespace corvane
