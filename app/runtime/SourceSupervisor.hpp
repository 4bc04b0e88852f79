#pragma once

#include "app/runtime/PeriodicLoop.hpp"
#include "engine/sources/ScreenSource.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/session/DesktopSession.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class ApprovalEngine;
class Clock;
class CursorRuntime;
class HookSource;
class SettingsEditor;
class TerminalScripting;

// The prompt sources the settings ask for: the hook socket and the two terminal-screen sources.
// It builds, updates and stops them as the settings change (one pass at a time), keeps them
// healthy with a watchdog (a stalled screen source is replaced, a hook source that could not
// listen is tried again), notices another approval script, and tells the engine when the machine
// sleeps and wakes.
//
// Main thread only. Its tasks hold it weakly; create it with make_shared.
class SourceSupervisor final : public std::enable_shared_from_this<SourceSupervisor> {
public:
    static constexpr std::chrono::seconds watchdogInterval{5};

    // What the sources are built from.
    struct Services {
        std::shared_ptr<TerminalScripting> iTerm; // both screen sources read through it; may be absent
        std::shared_ptr<CursorRuntime> cursor;    // decides Cursor's hook requests; may be absent
        std::filesystem::path hookSocket;
        // Whether Cursor's hooks name the hook tool, which wants the hook socket.
        std::function<bool()> cursorHooksInstalled;
        // Whether another approval script for iTerm2 runs; asked only while iTerm2 can be scripted.
        std::function<bool()> scriptRunning;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<platform::DesktopSession> desktop;
        // The application runtime's own step of each watchdog pass; may be absent.
        std::function<void()> watchdogStep{};
        // The loop of the program's 5-second works, which the watchdog joins; without one the
        // supervisor keeps a loop of its own.
        std::shared_ptr<PeriodicLoop> periodicWork{};
    };

    SourceSupervisor(boost::asio::any_io_executor main, boost::asio::any_io_executor background,
                     std::shared_ptr<ApprovalEngine> engine, std::shared_ptr<const SettingsEditor> settings,
                     Services services);
    ~SourceSupervisor();
    SourceSupervisor(const SourceSupervisor&) = delete;
    SourceSupervisor& operator=(const SourceSupervisor&) = delete;

    // Looks for another approval script (while a terminal can be scripted) and starts telling the
    // engine of sleep and wake.
    void start();
    // Starts the watchdog, which runs one pass every watchdogInterval, on the beats of the
    // periodic loop.
    void startWatchdog();
    // Asks for one more pass over the sources; passes never overlap.
    void scheduleUpdate();
    // One pass of the watchdog.
    boost::asio::awaitable<void> watchdogTick();

    // From here on no source is built; the watchdog and every source task are cancelled.
    void close();
    // Stops the screen sources, then the hook source.
    boost::asio::awaitable<void> stop();
    // Stops telling the engine of sleep and wake.
    void stopObserving();

    ScreenSource::Options screenOptions() const;
    const Published<bool>& adhocScriptRunning() const { return adhocScriptRunning_; }
    const std::shared_ptr<HookSource>& hooks() const { return hooks_; }

private:
    static boost::asio::awaitable<void> watchdogPass(std::weak_ptr<SourceSupervisor> supervisor);
    static boost::asio::awaitable<void> runUpdates(std::weak_ptr<SourceSupervisor> supervisor);
    boost::asio::awaitable<void> update();
    void startScreens();
    void startCursorScreens();
    std::shared_ptr<HookSource> makeHookSource();
    bool hookSourceWanted() const;
    bool terminalScriptable() const;
    bool otherApprovalScriptRunning() const;

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor background_;
    std::shared_ptr<ApprovalEngine> engine_;
    std::shared_ptr<const SettingsEditor> settings_;
    Services services_;

    Published<bool> adhocScriptRunning_{false};
    std::shared_ptr<ScreenSource> screens_;
    CancellableTask screenTask_;
    std::shared_ptr<ScreenSource> cursorScreens_;
    CancellableTask cursorScreenTask_;
    std::shared_ptr<HookSource> hooks_;
    PeriodicLoop::Membership watchdog_;
    CancellableTask updateTask_;
    bool dirty_ = false;
    bool closed_ = false;
    std::vector<std::unique_ptr<platform::DesktopSession::Observation>> power_;
};

} // namespace corvane
