#include "app/services/SystemServices.hpp"

#include "domain/cursor/DesktopSessionReadiness.hpp"
#include "platform/log/SystemLog.hpp"
#include "platform/process/ProcessArguments.hpp"
#include "platform/session/DesktopSession.hpp"

#include <algorithm>

namespace corvane {

std::shared_ptr<platform::Logger> makeLogger(std::string_view category) {
    return std::make_shared<platform::SystemLog>(std::string(platform::applicationLogSubsystem),
                                                 std::string(category));
}

bool currentDesktopSessionReadiness(const platform::DesktopSession& session) {
    const platform::DesktopSessionState state = session.state();
    return DesktopSessionReadiness{.ownerMatches = state.ownerMatches,
                                   .onConsole = state.onConsole,
                                   .sessionLocked = state.sessionLocked,
                                   .consoleLocked = state.consoleLocked}
        .interactive();
}

namespace {

bool runsITermAutoApproveScript(const std::vector<std::string>& arguments) {
    return std::ranges::any_of(arguments, [](const std::string& argument) {
        return std::string_view(argument).ends_with(iTermAutoApproveScript);
    });
}

} // namespace

bool isITermAutoApproveScriptRunning(const std::vector<std::vector<std::string>>& processes) {
    return std::ranges::any_of(processes, runsITermAutoApproveScript);
}

bool isITermAutoApproveScriptRunning() {
    return !platform::currentUserProcessArguments(runsITermAutoApproveScript).empty();
}

} // namespace corvane
