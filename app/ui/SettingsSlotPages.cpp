/*
 * Creates the page widget for four of the dashboard's routes and returns null for the others. Each
 * page is wired to the runtime, navigation, clock or executor it needs from the settings window,
 * and the pages share one way of opening a setup section.
 */
#include "app/ui/SettingsSlotPages.hpp"

#include "app/automation/CursorDesktopDriver.hpp"
#include "app/continuation/AbsentWorkerCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/SettingsWindow.hpp"
#include "app/ui/settings/AccountsPage.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/AdvancedRoutingWidgets.hpp"
#include "app/ui/settings/AutomationPage.hpp"
#include "app/ui/settings/GeneralPage.hpp"
#include "platform/LoginItem.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/workspace/Workspace.hpp"

#include <QWidget>

namespace corvane::ui {

std::unique_ptr<QWidget> makeSettingsSlotPage(DashboardRoute route, SettingsWindow& window) {
    const std::shared_ptr<AppRuntime>& runtime = window.runtime();
    // Without the worker the pages still work; what they read of it stays empty.
    std::shared_ptr<ContinuationCoordinator> continuation = runtime->continuation();
    // Replaces only the local pointer: the runtime's own continuation() stays null for code that
    // tests it.
    if (!continuation)
        continuation = std::make_shared<AbsentWorkerCoordinator>();
    // Holds the window by reference, as the navigation callback below does, so the window must
    // outlive the pages that call them.
    const auto setup = [&window](SetupSection section) { window.showSetup(section); };
    switch (route) {
    case DashboardRoute::automation:
        return std::make_unique<AutomationPage>(runtime, continuation, window.mainExecutor(), setup,
                                                [&window] { window.navigate(DashboardRoute::accounts); });
    case DashboardRoute::accounts:
        return std::make_unique<AccountsPage>(continuation, window.navigation(), window.clock(),
                                              window.mainExecutor(), setup);
    case DashboardRoute::settings:
        return std::make_unique<GeneralPage>(
            runtime, continuation,
            std::make_shared<platform::AutostartLoginItem>(platform::AutostartLoginItem::standard()),
            window.mainExecutor());
    case DashboardRoute::advanced: {
        // Kept under its own type until the routing widgets are installed, since a plain QWidget
        // pointer would not give them the AdvancedPage. The callback captures nothing and builds
        // its platform objects anew at each call.
        auto page = std::make_unique<AdvancedPage>(
            runtime, continuation, window.navigation(), window.mainExecutor(), [] {
                // This platform has no Accessibility to ask: the
                // driver then leaves every Cursor as it is.
                platform::UnavailableAccessibility accessibility;
                platform::SystemWorkspace workspace;
                CursorDesktopDriver::enableAccessibility(accessibility, workspace);
            });
        installAdvancedRoutingWidgets(*page, runtime, continuation, window.navigation(), window.clock(),
                                      window.mainExecutor());
        return page;
    }
    // The remaining routes are listed instead of using a default, so a compiler can warn when a
    // new route is not handled. Callers must expect null for these.
    case DashboardRoute::overview:
    case DashboardRoute::tasks:
    case DashboardRoute::activity:
    case DashboardRoute::addTask:
        break;
    }
    return nullptr;
}

} // namespace corvane::ui
