#pragma once

#include "app/automation/CursorDesktopPlatform.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorModelAdmission.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

namespace platform {
struct RunningApplication;
}

// Everything the Cursor desktop driver knows, shared by the parts that take its steps, and the
// readings of the desktop that every part makes the same way. Main thread only.
struct CursorDesktopDriverState {
    // The dispatch text recorded for a dispatch and target, or nothing.
    using RecordedDraft = std::function<std::optional<std::string>(const Uuid&, const AgentTargetIdentity&)>;

    // How long the user must have left the keyboard and pointer alone before a step acts.
    static constexpr double minimumIdleSeconds = 5.0;

    // Starts suspended, with no admission and generation 0. `pool` is the shared background
    // executor; `installation` is where Cursor lives (CursorLocations).
    CursorDesktopDriverState(boost::asio::any_io_executor pool, CursorDesktopPlatform platform,
                             RecordedDraft recordedDraft, CursorInstallation installation);
    CursorDesktopDriverState(const CursorDesktopDriverState&) = delete;
    CursorDesktopDriverState& operator=(const CursorDesktopDriverState&) = delete;

    // The installed Cursor version, when its bundle says.
    std::optional<std::string> installedVersion() const;
    // Whether the owner's graphical session is unlocked and in front.
    bool interactive() const;
    // Whether the driver is not suspended and no pause came since the generation was read.
    bool pauseUnchanged(std::uint64_t generation) const;
    // Whether the user has been idle for at least the seconds; an unknown idle time never is.
    bool idleFor(double seconds) const;
    // Whether the running Cursor of the process is the active application now.
    bool isActive(pid_t pid) const;
    // The first running Cursor, when its bundle is the identity's executable.
    std::optional<platform::RunningApplication> runningCursorOf(const AgentTargetIdentity& identity) const;

    CursorDesktopPlatform platform;
    boost::asio::any_io_executor pool;
    CursorInstallation installation;
    RecordedDraft recordedDraft;
    // The Cursor runtime is the only writer of `suspended` and `suspensionGeneration`; a pause or
    // a stop also empties `modelAdmission`. No step presses or types while suspended.
    bool suspended = true;
    std::uint64_t suspensionGeneration = 0;
    std::optional<CursorModelAdmission> modelAdmission;
};

// Stops a desktop step that cannot go on, with `reason` as the sentence the caller reports (the
// queue's could-not-run failure, which the runtime shows as the step's hold).
[[noreturn]] void holdDesktopStep(std::string_view reason);

} // namespace corvane
