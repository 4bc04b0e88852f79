#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// The dashboard's overall state, the badge of its header bar.
enum class DashboardState { starting, off, ready, waiting, working, attention, paused, stopping };

// The state's display text: "Starting", "Automation off", "Ready", "Waiting", "Working",
// "Needs attention", "Paused" or "Stopping".
std::string_view rawValue(DashboardState state);
// The state whose display text this exactly is; none for any other text.
std::optional<DashboardState> dashboardState(std::string_view rawValue);

} // namespace corvane
