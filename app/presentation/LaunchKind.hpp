#pragma once

#include <string>
#include <vector>

namespace corvane {

// How the application was started: by the user, or by the desktop session at login.
enum class LaunchKind { ordinary, loginItem };

// A login-item launch is marked by the autostart entry's launch argument.
LaunchKind launchKind(const std::vector<std::string>& arguments);

// A login-item launch keeps the dashboard closed, so that only the tray icon shows; any other
// launch opens it.
bool opensDashboardAtLaunch(LaunchKind launch);

} // namespace corvane
