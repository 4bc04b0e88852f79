#pragma once

#include "app/SetupCoordinator.hpp"
#include "app/services/SingleInstanceLock.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/approval/PauseState.hpp"
#include "domain/work/WorkerCommand.hpp"
#include "domain/work/WorkerSnapshot.hpp"
#include "engine/sources/ScreenSource.hpp"
#include "kit/ChangeSignal.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/session/DesktopSession.hpp"
#include "storage/SettingsStore.hpp"
#include "storage/installers/CursorHookInstaller.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ApprovalCoordinator;
class ApprovalEngine;
class Clock;
class CodexRuntime;
class ContinuationCoordinator;
class CursorRuntime;
class HookSource;
class ControlEndpoint;
class TerminalScripting;

namespace platform {
class Logger;
class PowerAssertion;
class UserDefaults;
} // namespace platform

// The root object of the application: it owns the approval engine, the approval and setup
// coordinators, the settings and their store, the single-instance lock and the prompt sources
// for the life of the process, wires them together, starts them in order, keeps them healthy
// and stops them in order.
//
// Main thread only: every operation runs on the `main` executor, and the windows observe its
// published values. Engines run on the `background` executor. Its tasks hold it weakly; create
// it with create().
class AppRuntime final : public std::enable_shared_from_this<AppRuntime> {
    struct Token {};

public:
    enum class Launch { starting, running, duplicate };

    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr std::chrono::seconds watchdogInterval{5};
    // The longest single wait for the end of a timed pause, after which the clock is asked again.
    static constexpr std::chrono::duration<double> longestPauseWait{60.0};
    static constexpr std::string_view savedMessage = "Saved";
    static constexpr std::string_view savingMessage = "Saving\u2026";
    static constexpr std::string_view saveFailedMessage =
        "Couldn\u2019t save. Your previous setting is still in use.";
    static constexpr std::string_view stoppingMessage = "Corvane is stopping";
    static constexpr std::string_view settingsNotSavedMessage = "Automation settings could not be saved";
    static constexpr std::string_view workerUnavailableMessage =
        "Codex automation is unavailable; retry setup in the dashboard";

    // The machine and the user the runtime works for.
    struct Environment {
        SetupCoordinator::Locations locations;
        // Cursor's hook file, built afresh at each use.
        std::function<CursorHookInstaller()> cursorHooks;
        std::shared_ptr<platform::UserDefaults> defaults;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<platform::DesktopSession> desktop;
        std::shared_ptr<platform::PowerAssertion> power;
        // Whether another approval script for iTerm2 runs.
        std::function<bool()> scriptRunning;
        std::shared_ptr<platform::Logger> appLog;         // category "app"
        std::shared_ptr<platform::Logger> hooksLog;       // category "hooks"
        std::shared_ptr<platform::Logger> persistenceLog; // the kit's category "Persistence"
        AutomationServices automation;

        // This user's support folder, preferences, clock, session and logs.
        static Environment standard();
    };

    // Performs one command that arrived on the control socket.
    using ControlHandler = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerCommand)>;

    // The parts of the application that subsystems of their own provide. Each may be absent;
    // the runtime then does without it.
    struct Parts {
        std::shared_ptr<TerminalScripting> iTerm; // the iTerm2 backend of both screen sources
        std::shared_ptr<CursorRuntime> cursor;
        std::shared_ptr<CodexRuntime> codex; // the worker command runtime
        std::shared_ptr<ContinuationCoordinator> continuation;
        // Makes the control socket's server for a socket path and the handler that performs each
        // command it receives (on the main thread).
        std::function<std::unique_ptr<ControlEndpoint>(const std::filesystem::path&, ControlHandler)>
            controlServer;
    };

    static std::shared_ptr<AppRuntime> create(boost::asio::any_io_executor main,
                                              boost::asio::any_io_executor background,
                                              Environment environment, Parts parts = {});
    AppRuntime(Token, boost::asio::any_io_executor main, boost::asio::any_io_executor background,
               Environment environment, Parts parts);
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    // Takes the single-instance lock and, when it is had, starts everything; sets launch().
    // A second call does nothing.
    void start();
    // Stops everything the runtime owns, in order. Never throws; a second call returns at once.
    boost::asio::awaitable<void> shutdown();

    // Settings editing. Each setter clamps a changed copy of the settings, saves it before it is
    // used and then applies it; true when the new value is in use (also when nothing changed),
    // false when refused while stopping or not saved.
    bool persistPause(bool paused);
    bool saveCursorSettings(bool recovery, bool approvals);
    bool updateTiming(std::int64_t retryMinutes, double pollSeconds);
    bool saveSettings(const AppSettings& settings);
    bool setClaudeCoverage(bool enabled);
    bool updateSettings(const std::function<void(AppSettings&)>& edit);

    // Pauses at once (even when the pause cannot be saved) or resumes once resuming was saved.
    boost::asio::awaitable<void> setPaused(bool paused);
    boost::asio::awaitable<void> togglePause();
    // Pauses until the instant, when the scheduler resumes by itself and the runtime resumes the
    // rest; an instant that is not in the future pauses until the user resumes.
    boost::asio::awaitable<void> pauseUntil(Date instant);

    // Answers one command of the control socket; runs on the main thread. Pause, resume and stop
    // are the runtime's own pause; the Cursor switches are saved before they are passed on; every
    // other command goes to the worker runtime. Throws the refusal, whose text the client prints.
    boost::asio::awaitable<WorkerSnapshot> handleControlCommand(WorkerCommand command);
    // The same for a runtime that may be gone by the time a command arrives: then the command is
    // refused as unavailable.
    static boost::asio::awaitable<WorkerSnapshot> handleControlCommand(std::weak_ptr<AppRuntime> runtime,
                                                                       WorkerCommand command);

    // Installs the hook tool and Cursor's hooks as previewed; throws the installers' errors, or
    // "Corvane is stopping".
    void installCursorHooks(std::string_view expectedPreview);
    // Cursor's hooks name the hook tool, but its edit hook is missing.
    bool cursorEditHookMissing() const;

    // Asks for one more pass over the prompt sources; passes never overlap.
    void scheduleSourceUpdate();
    // One pass of the watchdog.
    boost::asio::awaitable<void> watchdogTick();
    ScreenSource::Options screenOptions() const;

    const Published<Launch>& launch() const { return launch_; }
    const Published<AppSettings>& settings() const { return settings_; }
    const Published<bool>& adhocScriptRunning() const { return adhocScriptRunning_; }
    const Published<bool>& isPaused() const { return isPaused_; }
    const Published<bool>& stopping() const { return stopping_; }
    const Published<bool>& startingCodex() const { return startingCodex_; }
    const Published<std::string>& settingsSaveMessage() const { return settingsSaveMessage_; }
    const Published<std::optional<std::string>>& settingsSaveError() const { return settingsSaveError_; }
    const std::optional<AppSettings>& failedSettings() const { return failedSettings_; }

    const AppPaths& paths() const { return paths_; }
    const std::shared_ptr<ApprovalEngine>& engine() const { return engine_; }
    const std::shared_ptr<ApprovalCoordinator>& approvals() const { return approvals_; }
    const std::shared_ptr<SetupCoordinator>& setup() const { return setup_; }
    SaveFailureTracker& saveFailures() { return saveFailures_; }
    const std::shared_ptr<HookSource>& hooks() const { return hooks_; }

private:
    // Whether a successful save is applied by a task of its own at once, or left to the
    // start-up task, which applies the settings at its own points.
    enum class Application { now, atStartup };

    bool commit(const std::function<void(AppSettings&)>& change, Application application);
    boost::asio::awaitable<void> applySettings(AppSettings settings);

    static boost::asio::awaitable<void> runStartup(std::weak_ptr<AppRuntime> runtime);
    boost::asio::awaitable<void> startup();
    boost::asio::awaitable<void> configureCodex();
    void startControlServer();

    void observeSleepAndWake();
    static boost::asio::awaitable<void> runWatchdog(std::weak_ptr<AppRuntime> runtime,
                                                    boost::asio::any_io_executor timers);
    static boost::asio::awaitable<void> runSourceUpdates(std::weak_ptr<AppRuntime> runtime);
    boost::asio::awaitable<void> updateSources();
    void startScreens();
    void startCursorScreens();
    std::shared_ptr<HookSource> makeHookSource();
    bool hookSourceWanted() const;
    // The engine's pause event: paused indefinitely, or running.
    static SchedulerEvent pauseEvent(bool paused);
    // Sets every part's pause to the state; a pause takes effect even when it cannot be saved, a
    // resume only once it is saved.
    boost::asio::awaitable<void> changePause(PauseState state);
    static boost::asio::awaitable<void> endPauseAt(std::weak_ptr<AppRuntime> runtime,
                                                   boost::asio::any_io_executor timers, Date instant);

    // The worker runtime's answer to the command, or, without a worker runtime, the snapshot the
    // runtime gives by itself for `snapshot` and the worker's refusal for anything else.
    boost::asio::awaitable<WorkerSnapshot> perform(WorkerCommand command);
    // Throws the worker runtime's first refusals: the release scope's, then the absent worker's.
    void requirePerformable(const WorkerCommand& command) const;
    // What the runtime knows of the worker by itself: the continuation settings and the pause.
    WorkerSnapshot ownWorkerSnapshot() const;

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor background_;
    Environment environment_;
    Parts parts_;

    Published<Launch> launch_{Launch::starting};
    Published<AppSettings> settings_;
    Published<bool> adhocScriptRunning_{false};
    Published<bool> isPaused_{false};
    Published<bool> stopping_{false};
    Published<bool> startingCodex_{false};
    Published<std::string> settingsSaveMessage_{std::string(savedMessage)};
    Published<std::optional<std::string>> settingsSaveError_;
    std::optional<AppSettings> failedSettings_;

    AppPaths paths_;
    SettingsStore settingsStore_;
    SingleInstanceLock lock_;
    SaveFailureTracker saveFailures_;
    std::shared_ptr<ApprovalEngine> engine_;
    std::shared_ptr<ApprovalCoordinator> approvals_;
    std::shared_ptr<SetupCoordinator> setup_;

    std::shared_ptr<ScreenSource> screens_;
    CancellableTask screenTask_;
    std::shared_ptr<ScreenSource> cursorScreens_;
    CancellableTask cursorScreenTask_;
    std::shared_ptr<HookSource> hooks_;
    CancellableTask watchdog_;
    CancellableTask startup_;
    CancellableTask sourceUpdateTask_;
    CancellableTask pauseEnd_; // resumes when a timed pause ends
    std::optional<Date> pausedUntil_;
    bool sourcesDirty_ = false;
    std::vector<std::unique_ptr<platform::DesktopSession::Observation>> power_;
    std::unique_ptr<ControlEndpoint> control_;
};

} // namespace corvane
