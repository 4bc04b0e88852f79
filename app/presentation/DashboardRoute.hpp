#pragma once

#include "app/presentation/SymbolName.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

// The dashboard's pages. `tasks` and `addTask` belong to the work queue, which this release keeps
// closed: they have labels but no sidebar row and no page.
enum class DashboardRoute { overview, automation, tasks, activity, accounts, settings, advanced, addTask };

// Every route, in declaration order.
inline constexpr std::array allDashboardRoutes{
    DashboardRoute::overview, DashboardRoute::automation, DashboardRoute::tasks,    DashboardRoute::activity,
    DashboardRoute::accounts, DashboardRoute::settings,   DashboardRoute::advanced, DashboardRoute::addTask};

// The route's identity: "overview", "automation", ... "addTask".
std::string_view rawValue(DashboardRoute route);
// The route with that raw value; none for any other text.
std::optional<DashboardRoute> dashboardRoute(std::string_view rawValue);
// The sidebar row's title and system symbol name.
std::string_view sidebarTitle(DashboardRoute route);
SymbolName sidebarSymbol(DashboardRoute route);

// The sections of the Advanced page that a navigation can bring into view.
enum class SetupSection { cursor, claude, connections, projects, qualification, scheduling };

} // namespace corvane
