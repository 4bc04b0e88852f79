#pragma once

#include "app/SetupCoordinator.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "app/services/SingleInstanceLock.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/sources/ScreenSource.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/async/CancellableTask.hpp"
#include "storage/installers/CursorHookInstaller.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ActivityFeed;
class ApprovalCoordinator;
class ApprovalEngine;
class Clock;
class CodexRuntime;
class ContinuationCoordinator;
class ControlCommandHandler;
class ControlEndpoint;
class CursorRuntime;
struct DashboardInputs;
struct DashboardPresentation;
class HookSource;
class PauseController;
class PeriodicLoop;
class SaveFailureTracker;
class SourceSupervisor;
class TerminalScripting;
struct UnifiedActivity;

namespace platform {
class DesktopSession;
class Logger;
class PowerAssertion;
class UserDefaults;
} // namespace platform

// The root object of the application: it owns the approval engine, the approval and setup
// coordinators, the settings, the single-instance lock and the prompt sources for the life of
// the process, hands each of its parts what it needs, starts them in order and stops them in
// order. The parts: the settings editor (every change of the settings), the pause controller,
// the source supervisor (prompt sources, watchdog, sleep and wake) and the control command
// handler.
//
// Main thread only: every operation runs on the `main` executor, and the windows observe its
// published values. Engines run on the `background` executor, and so do the settings' saves.
// Its tasks hold it weakly; create it with create().
class AppRuntime final : public std::enable_shared_from_this<AppRuntime> {
    struct Token {};

public:
    enum class Launch { starting, running, duplicate };

    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr double codexConfigurationRetrySeconds = 30;

    // The machine and the user the runtime works for.
    struct Environment {
        SetupCoordinator::Locations locations;
        // Cursor's hook file, built afresh at each use.
        std::function<CursorHookInstaller()> cursorHooks;
        std::shared_ptr<platform::UserDefaults> defaults;
        // The folders whose files only this program writes, replacing them atomically: the
        // support folder and the preferences' folder. What an interrupted replacement left there
        // is removed at start, once the instance lock is held, and so is what one left beside
        // Claude Code's settings and Cursor's hook file.
        std::vector<std::filesystem::path> rewrittenFolders{};
        // The clock of the runtime and its engines, their ids and the user.
        EngineFacilities facilities;
        std::shared_ptr<platform::DesktopSession> desktop;
        std::shared_ptr<platform::PowerAssertion> power;
        // Whether another approval script for iTerm2 runs.
        std::function<bool()> scriptRunning;
        std::shared_ptr<platform::Logger> appLog;         // category "app"
        std::shared_ptr<platform::Logger> hooksLog;       // category "hooks"
        std::shared_ptr<platform::Logger> persistenceLog; // the kit's category "Persistence"
        AutomationServices automation;
        // The loop of the program's 5-second works (the watchdog among them); without one the
        // runtime's watchdog keeps a loop of its own.
        std::shared_ptr<PeriodicLoop> periodicWork = nullptr;
        // Standard error, for what a quit could not save; none: the app logger alone says it.
        std::shared_ptr<platform::Logger> standardError = nullptr;
        // The single-instance lock on the support folder's instance lock file, which the program
        // tries to take before anything else; start() takes it when it is not held yet. None: the
        // runtime has a lock of its own.
        std::shared_ptr<SingleInstanceLock> instanceLock = nullptr;

        // This user's support folder, preferences, the system's facilities, session and logs.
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
    // Stops everything the runtime owns, in order, and waits for the settings' and the activity
    // log's writes under way. Never throws; a second call returns at once.
    boost::asio::awaitable<void> shutdown();

    // Settings editing (the settings editor's). Each clamps a changed copy of the settings, saves
    // it before it is used and then applies it; true when the new value is in use (also when
    // nothing changed), false when refused while stopping or not saved.
    boost::asio::awaitable<bool> persistPause(bool paused);
    boost::asio::awaitable<bool> saveCursorSettings(bool recovery, bool approvals);
    boost::asio::awaitable<bool> updateTiming(std::int64_t retryMinutes, double pollSeconds);
    boost::asio::awaitable<bool> saveSettings(AppSettings settings);
    boost::asio::awaitable<bool> setClaudeCoverage(bool enabled);
    boost::asio::awaitable<bool> updateSettings(SettingsEditor::Edit edit);

    // Pausing (the pause controller's). Pauses at once (even when the pause cannot be saved) or
    // resumes once resuming was saved; true when the state asked for is in force and saved.
    boost::asio::awaitable<bool> setPaused(bool paused);
    boost::asio::awaitable<bool> togglePause();
    // Pauses until the instant, when the scheduler resumes by itself and the runtime resumes the
    // rest; an instant that is not in the future pauses until the user resumes.
    boost::asio::awaitable<bool> pauseUntil(Date instant);

    // Answers one command of the control socket (the control command handler's); runs on the
    // main thread. Throws the refusal, whose text the client prints.
    boost::asio::awaitable<WorkerSnapshot> handleControlCommand(WorkerCommand command);
    // The same for a runtime that may be gone by the time a command arrives: then the command is
    // refused as unavailable.
    static boost::asio::awaitable<WorkerSnapshot> handleControlCommand(std::weak_ptr<AppRuntime> runtime,
                                                                       WorkerCommand command);

    // Notified when another start of the application asks for this one's dashboard (the control
    // socket's showDashboard).
    ChangeSignal& dashboardRequests();

    // Installs the hook tool and Cursor's hooks as previewed; throws the installers' errors, or
    // "Corvane is stopping".
    void installCursorHooks(std::string_view expectedPreview);
    // Cursor's hooks name the hook tool, but its edit hook is missing.
    bool cursorEditHookMissing() const;
    // Cursor's hooks name the hook tool: there is something of Corvane's to remove.
    bool cursorHooksInstalled() const;
    // The installer of Cursor's hook file, for previews and removal.
    CursorHookInstaller cursorHookInstaller() const { return environment_.cursorHooks(); }

    // The prompt sources (the source supervisor's).
    void scheduleSourceUpdate();
    boost::asio::awaitable<void> watchdogTick();
    ScreenSource::Options screenOptions() const;

    const Published<Launch>& launch() const { return launch_; }
    const Published<AppSettings>& settings() const { return settingsEditor_->settings(); }
    const Published<bool>& adhocScriptRunning() const;
    const Published<bool>& isPaused() const;
    const Published<bool>& stopping() const { return stopping_; }
    const Published<bool>& startingCodex() const { return startingCodex_; }
    const Published<std::string>& settingsSaveMessage() const { return settingsEditor_->saveMessage(); }
    const Published<std::optional<std::string>>& settingsSaveError() const {
        return settingsEditor_->saveError();
    }
    const std::optional<AppSettings>& failedSettings() const { return settingsEditor_->failedSettings(); }

    // What the dashboard says about the whole system at `now`, from the settings, the pause, the
    // approval coordinator's prompts and sources, and the continuation coordinator (without one:
    // no snapshot, not connected, no issue).
    DashboardPresentation dashboardPresentation(Date now) const;
    // What dashboardPresentation() computes it from.
    DashboardInputs dashboardInputs(Date now) const;
    // The dashboard's activity list: the continuation messages sent and the finished prompts,
    // newest first; the newest `count` of them.
    std::vector<UnifiedActivity>
    unifiedActivity(std::size_t count = std::numeric_limits<std::size_t>::max()) const;

    const AppPaths& paths() const { return paths_; }
    // The shared pool, where the windows' blocking work runs.
    const boost::asio::any_io_executor& background() const { return background_; }
    // The user's preferences, where the windows keep their own values too.
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return environment_.defaults; }
    const std::shared_ptr<ApprovalEngine>& engine() const { return engine_; }
    const std::shared_ptr<ApprovalCoordinator>& approvals() const { return approvals_; }
    const std::shared_ptr<SetupCoordinator>& setup() const { return setup_; }
    // The dashboard's client of the worker; none when the application runs without one.
    const std::shared_ptr<ContinuationCoordinator>& continuation() const { return parts_.continuation; }
    SaveFailureTracker& saveFailures() { return *saveFailures_; }
    const std::shared_ptr<HookSource>& hooks() const;

private:
    boost::asio::awaitable<void> applySettings(AppSettings settings);

    static boost::asio::awaitable<void> runStartup(std::weak_ptr<AppRuntime> runtime);
    boost::asio::awaitable<void> startup();
    boost::asio::awaitable<void> configureCodex();
    // Runs the worker's configuration again, at most every codexConfigurationRetrySeconds, while
    // the worker is unconfigured and nothing stops (a step of the watchdog).
    void retryCodexConfiguration();
    void startControlServer();

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor background_;
    Environment environment_;
    Parts parts_;

    Published<Launch> launch_{Launch::starting};
    Published<bool> stopping_{false};
    Published<bool> startingCodex_{false};

    AppPaths paths_;
    std::shared_ptr<SingleInstanceLock> lock_;
    std::shared_ptr<SaveFailureTracker> saveFailures_;
    std::shared_ptr<SettingsEditor> settingsEditor_;
    std::shared_ptr<ApprovalEngine> engine_;
    std::shared_ptr<ApprovalCoordinator> approvals_;
    std::unique_ptr<ActivityFeed> activity_;
    std::shared_ptr<SetupCoordinator> setup_;
    std::shared_ptr<PauseController> pause_;
    std::shared_ptr<SourceSupervisor> sources_;
    std::unique_ptr<ControlCommandHandler> controlCommands_;

    CancellableTask startup_;
    // When the worker's configuration last began, on the clock's uptime.
    std::optional<double> lastCodexConfiguration_;
    std::unique_ptr<ControlEndpoint> control_;
    ChangeSignal::Connection settingsApplication_;
    ChangeSignal::Connection workerSummary_;
    // Hook answering as the self-test last knew it: a switch of it makes the test's result stale.
    bool hooksEnabled_ = false;
    ChangeSignal::Connection hookAnswering_;
};

} // namespace corvane
