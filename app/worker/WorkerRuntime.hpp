#pragma once

#include "app/CodexRuntime.hpp"
#include "app/WorkerCommandGates.hpp"
#include "app/automation/CodexDesktop.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "app/runtime/PeriodicLoop.hpp"
#include "app/worker/SleepDetection.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/DesktopPollTiming.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/codex/CodexProfileReader.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/async/WaitQueue.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class Clock;
class ContinuationLease;
class CursorExecutionBackend;
class CursorRuntime;
class NativeAccountInventoryProbe;
class NativeExecutionRegistry;
class CodexExecutionBackend;
struct PolicyChange;

namespace platform {
class PowerSource;
} // namespace platform

// The worker command runtime: the one object through which the application reaches the worker
// engines. It takes the continuation lease, builds the account routing engine, the Codex reader
// pool, the native command-line adapters with their registry, the Claude Code account probe and
// the continuation engine once, refreshes them every five seconds (and at once after a wake or a
// change of the login session), performs every worker command behind its gates and answers with
// a completed worker snapshot.
//
// Main thread only: every operation runs on the `main` executor and gives it up at each await
// into an engine; commands and refreshes interleave there, guarded by the flags below only. The
// monitor task and the session observers hold the runtime weakly. Create it with create().
class WorkerRuntime final : public CodexRuntime, public std::enable_shared_from_this<WorkerRuntime> {
    struct Token {};

public:
    // The texts of the gates' and the procedures' own refusals and of the runtime's lifecycle.
    static constexpr std::string_view automationUnavailable = WorkerCommandGates::automationUnavailable;
    static constexpr std::string_view stoppingText = "Corvane is stopping";
    static constexpr std::string_view approvalCheckStarting = WorkerCommandGates::approvalCheckStarting;
    static constexpr std::string_view connectionChanging = "Codex connection is already changing";
    static constexpr std::string_view chatSetupWaits = "Codex chat setup waits for an idle, unlocked desktop";
    static constexpr std::string_view cursorUnavailable = "Cursor setup is unavailable";
    static constexpr std::string_view approvalsOff = "Turn on Cursor approval assistance before this check";
    static constexpr std::string_view accountPolicyUnavailable = "Account policy is unavailable";
    static constexpr std::string_view routingUnavailable = "Account routing unavailable";
    static constexpr std::string_view assertionName = "Corvane unattended continuation on AC power";

    // How long the monitor loop waits between two refreshes, and the lease's time-out.
    static constexpr double refreshSeconds = 5;
    static constexpr std::chrono::milliseconds leaseTimeout{5000};

    // What the runtime reaches outside itself.
    struct Services {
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
        static Services standard(boost::asio::any_io_executor main, boost::asio::any_io_executor background,
                                 boost::asio::any_io_executor blocking, EngineFacilities facilities,
                                 AppPaths paths);
    };

    static std::shared_ptr<WorkerRuntime> create(std::shared_ptr<CursorRuntime> cursor, Services services);
    WorkerRuntime(Token, std::shared_ptr<CursorRuntime> cursor, Services services);
    ~WorkerRuntime() override;
    WorkerRuntime(const WorkerRuntime&) = delete;
    WorkerRuntime& operator=(const WorkerRuntime&) = delete;

    // CodexRuntime.
    boost::asio::awaitable<bool> configure(AppSettings settings) override;
    boost::asio::awaitable<void> start(bool reportingAvailable) override;
    boost::asio::awaitable<void> stop() override;
    using CodexRuntime::perform;
    boost::asio::awaitable<WorkerSnapshot> run(WorkerCommandRoute route) override;
    void setDesiredCursorRecovery(bool desired) override { guards_.desiredCursorRecovery = desired; }
    bool needsConfiguration() const override;
    ChangeSignal& summaryChanged() override { return summaryChanged_; }

    // One refresh; `recover` asks for the continuation engine's recovery cycle. Never fails.
    boost::asio::awaitable<void> refresh(bool recover);

    // Whether the Cursor routing account is the one of the verified local Cursor desktop target.
    static bool matchesCursorDesktop(const AccountContext& account, const AgentTargetIdentity& identity);

    bool stopping() const { return stopping_; }
    bool powerAssertionHeld() const;
    const std::shared_ptr<CursorRuntime>& cursor() const { return cursor_; }
    const std::shared_ptr<ContinuationEngine>& engine() const { return engine_; }
    const std::shared_ptr<AccountRoutingEngine>& routing() const { return routing_; }
    const std::shared_ptr<NativeExecutionRegistry>& native() const { return native_; }
    const std::shared_ptr<CodexExecutionBackend>& readers() const { return readers_; }
    const std::shared_ptr<NativeAccountInventoryProbe>& claudeInventory() const { return claudeInventory_; }
    const std::optional<bool>& desktopAvailable() const { return desktopAvailable_; }
    const std::optional<DesktopPollTiming>& desktopPollTiming() const { return desktopPollTiming_; }
    // What the native adapters were last told: paused or not; nothing before the first time.
    const std::optional<bool>& nativePaused() const { return nativePaused_; }

private:
    // Dispatch holds each command to the gates and sets its flag; the bracket opens and closes the
    // native holds and clears the command's flag; the host hands the procedures the engines, the
    // pause wish and the Cursor recovery wish.
    friend boost::asio::awaitable<WorkerSnapshot>
    withPolicyChange(std::shared_ptr<WorkerRuntime> runtime, PolicyChange change,
                     std::function<boost::asio::awaitable<WorkerSnapshot>()> procedure);
    friend class RuntimeProcedureHost;
    friend class WorkerCommandDispatch;

    // The routing engine's knowledge of the local accounts, renewed. Never fails.
    boost::asio::awaitable<void> refreshAccounts();
    // The Cursor accounts the Cursor backend can prove, registered. Never fails.
    boost::asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration legacy,
                                                         ContinuationConfiguration configuration);
    // The engine's snapshot completed with what only the runtime knows. Never fails.
    boost::asio::awaitable<WorkerSnapshot> completeSnapshot(WorkerSnapshot snapshot);
    // Takes the power assertion when `held` and none is held; releases it otherwise.
    void setPowerAssertion(bool held);
    // Whether the user's desktop session may be driven now, asked on the blocking executor: the
    // session manager may be slow to answer, and the main thread answers hooks meanwhile.
    boost::asio::awaitable<bool> desktopInteractive() const;
    // Pauses or resumes every native adapter (nothing without a registry).
    boost::asio::awaitable<void> setNativePaused(bool paused);

    // Construction (WorkerRuntimeConfigure.cpp).
    boost::asio::awaitable<bool> build(AppSettings settings);
    // Builds the routing engine, the Codex backend, the native adapters with their registry (stored
    // at once) and the Claude Code probe, and answers the continuation engine's ports;
    // throws the adapters' errors, leaving what was built so far in `pool`.
    ContinuationPorts buildEngines(const ContinuationConfiguration& initial,
                                   std::shared_ptr<CodexExecutionBackend>& pool);
    // The continuation engine, built on the background executor: it reads and restores its
    // journal. Throws the journal's error.
    boost::asio::awaitable<std::shared_ptr<ContinuationEngine>>
    loadEngine(const ContinuationConfiguration& initial, ContinuationPorts with);
    void removeRetiredCodexHook(const std::string& codexHome) const;
    ContinuationConfiguration initialConfiguration(const AppSettings& settings) const;
    std::optional<std::filesystem::path> claudeExecutable() const;
    boost::asio::awaitable<void> retireReplacedEngines();
    void observeSession();

    // What the account refresh reaches: taken on the main thread, so that the refresh itself runs
    // on the background executor in one trip (WorkerRuntimeAccounts.cpp).
    struct AccountParts {
        std::shared_ptr<AccountRoutingEngine> routing;
        std::shared_ptr<CodexExecutionBackend> readers;
        std::shared_ptr<ContinuationEngine> engine;
        std::shared_ptr<NativeAccountInventoryProbe> probe;
        std::shared_ptr<CursorExecutionBackend> cursor;
        std::shared_ptr<const Clock> clock;
        std::uint32_t user = 0;
    };
    AccountParts accountParts() const;
    static boost::asio::awaitable<void> refreshAccountsOf(AccountParts parts);
    static boost::asio::awaitable<void> inventoryCursorAccountsOf(AccountParts parts,
                                                                  WorkQueueConfiguration legacy,
                                                                  ContinuationConfiguration configuration);

    // Refresh (WorkerRuntimeRefresh.cpp).
    static boost::asio::awaitable<void> monitorPass(std::weak_ptr<WorkerRuntime> runtime);
    static boost::asio::awaitable<void> promptedRefresh(std::weak_ptr<WorkerRuntime> runtime, bool recover);
    // What a refresh reads on the background executor, and what it tells there.
    struct Reading {
        WorkerSnapshot snapshot;
        double routedAt = 0; // when the account refresh ended, on the clock's uptime
    };
    // What summaryChanged() follows of a refresh's reading.
    struct Summary {
        std::optional<std::string> issue;
        std::optional<std::string> workQueueIssue;
        std::optional<Date> nextResume;
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    // Keeps the reading's summary, and tells when it differs from the one before.
    void followSummary(const WorkerSnapshot& reading);
    struct Telling {
        std::shared_ptr<NativeExecutionRegistry> native;
        bool nativePaused = false;
        bool assertionHeld = false;
        bool interactive = false;
        bool recover = false;
    };
    static boost::asio::awaitable<Reading> readEngines(AccountParts parts,
                                                       std::shared_ptr<NativeExecutionRegistry> native);
    // Answers the seconds the engine's cycle took.
    static boost::asio::awaitable<double> tellEngines(std::shared_ptr<ContinuationEngine> engine,
                                                      std::shared_ptr<const Clock> clock, Telling telling);
    static boost::asio::awaitable<void> submitReports(std::shared_ptr<ContinuationEngine> engine,
                                                      std::shared_ptr<NativeExecutionRegistry> native,
                                                      std::shared_ptr<CursorExecutionBackend> cursor);
    void refreshSoon(bool recover);

    std::shared_ptr<CursorRuntime> cursor_;
    Services services_;
    WorkerCommandGates guards_;

    std::shared_ptr<ContinuationEngine> engine_;
    std::shared_ptr<AccountRoutingEngine> routing_;
    std::shared_ptr<NativeExecutionRegistry> native_;
    std::shared_ptr<CodexExecutionBackend> readers_;
    std::shared_ptr<NativeAccountInventoryProbe> claudeInventory_;
    std::unique_ptr<ContinuationLease> lease_;
    std::optional<bool> desktopAvailable_;
    std::optional<DesktopPollTiming> desktopPollTiming_;
    std::optional<Summary> summary_; // none before the first refresh
    ChangeSignal summaryChanged_;
    bool reportingAvailable_ = false;
    bool stopping_ = false;
    std::unique_ptr<platform::PowerAssertion::Activity> activity_;
    std::vector<std::unique_ptr<platform::DesktopSession::Observation>> observers_;
    // The refresh's place on the periodic loop.
    PeriodicLoop::Membership monitor_;
    // The refreshes a wake or a session change started, which the stop waits for as for the loop.
    std::vector<CancellableTask> promptedRefreshes_;
    SleepDetection sleep_;
    std::optional<bool> nativePaused_;
    // A configuration is under way; commands wait in `configured_` until it ends.
    bool configuring_ = false;
    WaitQueue configured_;
};

} // namespace corvane
