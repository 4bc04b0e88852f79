#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/codex/CodexProfileReader.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class PeriodicLoop;

namespace platform {
class PowerSource;
} // namespace platform

// What the worker command runtime and its procedures reach outside themselves.
struct WorkerServices {
    boost::asio::any_io_executor main;
    // The engines' strands.
    boost::asio::any_io_executor background;
    // Blocking work (the queue command, the account reads, the Codex state readers, the native
    // adapters' files and children, the journal's restoring); `background` when empty. Kept
    // apart so that the thread serving the engines' strands never waits behind a slow read.
    boost::asio::any_io_executor blocking{};
    // The engines' clock and ids, and the user: the owner of the journals and of the accounts,
    // with the environment the native command-line tools run under.
    EngineFacilities facilities;
    AppPaths paths;
    // The workspace (running apps), the session's readiness, idle time and the home folder.
    CodexDesktop desktop;
    // Which of the Mac's desktop roads the system has: the Codex backend asks about a running
    // Codex desktop app only where one can run.
    PlatformReach reach = PlatformReach::thisSystem();
    // Announces sleep, wake and changes of the session's Active state.
    std::shared_ptr<platform::DesktopSession> session;
    std::shared_ptr<platform::PowerAssertion> power;
    std::shared_ptr<const platform::PowerSource> powerSource;
    // Retires the earlier release's background worker before the lease is taken.
    std::function<boost::asio::awaitable<void>()> retire;
    CodexProfileReaderFactory makeReader;
    // Where a Claude Code executable is looked for, in order.
    std::vector<std::filesystem::path> claudeCandidates;
    // The loop of the program's 5-second works, which the refresh joins; without one the
    // runtime keeps a loop of its own.
    std::shared_ptr<PeriodicLoop> periodicWork = nullptr;

    // This machine's: the user's support folder and home, logind's session and idle
    // inhibitor, the sysfs power supplies, the program's Codex readers and retirement.
    static WorkerServices standard(boost::asio::any_io_executor main, boost::asio::any_io_executor background,
                                   boost::asio::any_io_executor blocking, EngineFacilities facilities,
                                   AppPaths paths);

    // Whether the user's desktop session may be driven now, asked on the blocking executor: the
    // session manager may be slow to answer, and the main thread answers hooks meanwhile.
    boost::asio::awaitable<bool> desktopInteractive() const;
};

} // namespace corvane
