#pragma once

#include "kit/ChangeSignal.hpp"

#include <functional>
#include <vector>

namespace corvane {
class AppRuntime;
}

namespace corvane::ui {

// Calls `changed` whenever a value that the dashboard's presentation and activity read changes:
// the runtime's settings, pause, stopping and script flags, the approval coordinator's snapshot
// and recent activity, and the continuation coordinator's snapshot, connection and issue. The
// connections end with the returned list.
std::vector<ChangeSignal::Connection> observeDashboard(const AppRuntime& runtime,
                                                       const std::function<void()>& changed);

} // namespace corvane::ui
