/*
 * Translates dashboard routes to their raw text, sidebar title and symbol, and raw text back to a
 * route. One constant table serves both directions: a route's number picks its row, and a matching
 * row's position picks the route from allDashboardRoutes. The enumeration, that array and the
 * table must therefore share one order.
 */
#include "app/presentation/DashboardRoute.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane {
namespace {

struct RouteLabel {
    std::string_view rawValue;
    std::string_view title;
    SymbolName symbol;
};

// In the order of the enumeration.
constexpr std::array<RouteLabel, allDashboardRoutes.size()> routeLabels{{
    {"overview", "Overview", "house"},
    {"automation", "Automation", "arrow.trianglehead.2.clockwise.rotate.90"},
    {"tasks", "Tasks", "checklist"},
    {"activity", "Activity", "clock"},
    {"accounts", "Accounts", "person.2"},
    {"settings", "General", "gearshape"},
    {"advanced", "Advanced", "slider.horizontal.3"},
    {"addTask", "New task", "checklist"},
}};

const RouteLabel& labelOf(DashboardRoute route) {
    return routeLabels[static_cast<std::size_t>(route)];
}

} // namespace

std::string_view rawValue(DashboardRoute route) {
    return labelOf(route).rawValue;
}

std::optional<DashboardRoute> dashboardRoute(std::string_view text) {
    const auto found = std::ranges::find(routeLabels, text, &RouteLabel::rawValue);
    if (found == routeLabels.end())
        return std::nullopt;
    // The text "activity" matches row 3, and entry 3 of allDashboardRoutes is
    // DashboardRoute::activity.
    return allDashboardRoutes[static_cast<std::size_t>(found - routeLabels.begin())];
}

std::string_view sidebarTitle(DashboardRoute route) {
    return labelOf(route).title;
}

SymbolName sidebarSymbol(DashboardRoute route) {
    return labelOf(route).symbol;
}

} // namespace corvane
