/*
 * Answers the questions the driver's steps ask before they act: which version is installed,
 * whether the session is interactive, whether the user is idle, and which Cursor is running. Each
 * answer is asked for at the call and not stored here, so a step has to ask again after a wait.
 */
#include "app/automation/CursorDesktopDriverState.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/AppBundleInfo.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

CursorDesktopDriverState::CursorDesktopDriverState(boost::asio::any_io_executor background,
                                                   CursorDesktopPlatform desktop, RecordedDraft recorded,
                                                   CursorInstallation cursor)
    : platform(std::move(desktop))
    , pool(std::move(background))
    , installation(std::move(cursor))
    , recordedDraft(std::move(recorded)) {}

std::optional<std::string> CursorDesktopDriverState::installedVersion() const {
    return AppBundleInfo::shortVersion(installation.app);
}

bool CursorDesktopDriverState::interactive() const {
    return desktopReadiness(platform.session).interactive();
}

// Comparing the generation catches a pause that was already lifted: a step that began at 4 fails
// at 5 although `suspended` is false again.
bool CursorDesktopDriverState::pauseUnchanged(std::uint64_t generation) const {
    return !suspended && suspensionGeneration == generation;
}

// The limit is inclusive, so exactly 5.0 idle seconds satisfy a request for 5.0.
bool CursorDesktopDriverState::idleFor(double seconds) const {
    const auto idle = platform.idle.idleSeconds();
    return idle && *idle >= seconds;
}

bool CursorDesktopDriverState::isActive(pid_t pid) const {
    const auto running = platform.workspace.runningApplications(cursorBundleIdentifier);
    const auto found = std::ranges::find(running, pid, &platform::RunningApplication::pid);
    return found != running.end() && found->active && !found->terminated;
}

// Only the first listed application is considered, even if a later one would match. Both paths are
// made canonical before the comparison, so it does not depend on how each was spelled.
std::optional<platform::RunningApplication>
CursorDesktopDriverState::runningCursorOf(const AgentTargetIdentity& identity) const {
    const auto running = platform.workspace.runningApplications(cursorBundleIdentifier);
    if (running.empty() || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(identity.executable))
        return std::nullopt;
    return running.front();
}

void holdDesktopStep(std::string_view reason) {
    throw CodexQueueError::couldNotRun(std::string(reason));
}

} // namespace corvane
