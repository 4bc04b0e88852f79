/*
 * Builds the application's loggers and the facilities handed to the engines, and answers two
 * questions about the running system: whether the desktop session can be driven, and whether a
 * certain script is running. Both questions come in two forms, one that reads the system and one
 * that works on data passed in, and the two forms share one rule. Nothing is kept between calls.
 */
#include "app/services/SystemServices.hpp"

#include "domain/cursor/DesktopSessionReadiness.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/SystemClock.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/log/SystemLog.hpp"
#include "platform/process/ProcessArguments.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/session/DesktopSession.hpp"

#include <algorithm>
#include <ranges>
#include <string_view>

namespace corvane {

std::shared_ptr<platform::Logger> makeLogger(std::string_view category) {
    return std::make_shared<platform::SystemLog>(std::string(platform::applicationLogSubsystem),
                                                 std::string(category));
}

EngineFacilities systemEngineFacilities() {
    return EngineFacilities{
        .clock = std::make_shared<platform::SystemClock>(),
        .ids = std::make_shared<platform::RandomIdSource>(),
        .user = UserIdentity{.uid = platform::realUserID(), .environment = platform::processEnvironment()}};
}

bool currentDesktopSessionReadiness(const platform::DesktopSession& session) {
    return desktopSessionReadiness(session.state());
}

bool desktopSessionReadiness(const platform::DesktopSessionState& state) {
    // The four flags are passed on unchanged; interactive() alone decides what they mean together.
    return DesktopSessionReadiness{.ownerMatches = state.ownerMatches,
                                   .onConsole = state.onConsole,
                                   .sessionLocked = state.sessionLocked,
                                   .consoleLocked = state.consoleLocked}
        .interactive();
}

namespace {

// A template because one caller passes vectors of strings and the other argument views; either way
// an element is read as a string_view.
template <std::ranges::input_range Arguments>
bool runsITermAutoApproveScript(const Arguments& arguments) {
    // Compares only the end of an argument, so the script matches under any folder:
    // "/opt/iterm-auto-approve.sh" counts, "iterm-auto-approve.sh.bak" does not.
    return std::ranges::any_of(
        arguments, [](std::string_view argument) { return argument.ends_with(iTermAutoApproveScript); });
}

} // namespace

bool isITermAutoApproveScriptRunning(const std::vector<std::vector<std::string>>& processes) {
    return std::ranges::any_of(processes, [](const std::vector<std::string>& arguments) {
        return runsITermAutoApproveScript(arguments);
    });
}

bool isITermAutoApproveScriptRunning() {
    return !platform::currentUserProcessArguments([](platform::ArgumentViews arguments) {
                return runsITermAutoApproveScript(arguments);
            }).empty();
}

} // namespace corvane
