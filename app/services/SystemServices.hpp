#pragma once

#include "engine/EngineFacilities.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The small operating-system services the application shell needs beside its lock: loggers,
// the engines' facilities, desktop readiness and the detection of another approval script.
namespace corvane {

namespace platform {
class DesktopSession;
struct DesktopSessionState;
class Logger;
} // namespace platform

// A system-log logger of the application for one category ("app", "hooks").
std::shared_ptr<platform::Logger> makeLogger(std::string_view category);

// What the engines read of the system: its clock, random ids, and the real user with this
// process's environment.
EngineFacilities systemEngineFacilities();

// Whether the user's desktop session may be driven now: the session's own user, on the
// console, and known to be unlocked.
bool currentDesktopSessionReadiness(const platform::DesktopSession& session);
// The same of a state already read.
bool desktopSessionReadiness(const platform::DesktopSessionState& state);

// The script name another approval tool for iTerm2 runs under.
inline constexpr std::string_view iTermAutoApproveScript = "iterm-auto-approve.sh";

// Whether any argument of any of the processes ends with the other approval script's name.
bool isITermAutoApproveScriptRunning(const std::vector<std::vector<std::string>>& processes);
// The same over the current user's processes now.
bool isITermAutoApproveScriptRunning();

} // namespace corvane
