/*
 * Turns a dashboard state into its display text and back through one table, where a state's number
 * is its row.
 */
#include "app/presentation/DashboardState.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace corvane {
namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, 8> stateTexts{"Starting", "Automation off",  "Ready",  "Waiting",
                                                     "Working",  "Needs attention", "Paused", "Stopping"};

} // namespace

std::string_view rawValue(DashboardState state) {
    return stateTexts[static_cast<std::size_t>(state)];
}

std::optional<DashboardState> dashboardState(std::string_view text) {
    const auto found = std::ranges::find(stateTexts, text);
    if (found == stateTexts.end())
        return std::nullopt;
    // The cast holds while the rows follow the enumeration from zero without gaps: "Ready" is row
    // 2, hence DashboardState::ready.
    return static_cast<DashboardState>(found - stateTexts.begin());
}

} // namespace corvane
