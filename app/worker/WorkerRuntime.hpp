#pragma once

#include "app/CodexRuntime.hpp"
#include "app/WorkerCommandGates.hpp"
#include "app/runtime/PeriodicLoop.hpp"
#include "app/worker/SleepDetection.hpp"
#include "app/worker/WorkerCommandDispatch.hpp"
#include "app/worker/WorkerProcedureHost.hpp"
#include "app/worker/WorkerServices.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/DesktopPollTiming.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/async/WaitQueue.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/PowerAssertion.hpp"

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
class WorkQueueEngine;

namespace platform {
class PowerSource;
} // namespace platform

// The worker command runtime: the one object through which the application reaches the worker
// engines. It takes the continuation lease, builds the account routing engine, the Codex
// backend, the native command-line adapters with their registry, the Claude Code account probe and
// the continuation engine once, refreshes them every five seconds (and at once after a wake or a
// change of the login session), and runs every worker route of the command table through its
// dispatcher, which holds the command gates, answering with a completed worker snapshot. It is the
// host its procedures read the engines from.
//
// Main thread only: every operation runs on the `main` executor and gives it up at each await
// into an engine; commands and refreshes interleave there, guarded by the dispatcher's gates only.
// The monitor task and the session observers hold the runtime weakly. Create it with create().
class WorkerRuntime final : public CodexRuntime,
                            public WorkerProcedureHost,
                            public std::enable_shared_from_this<WorkerRuntime> {
    struct Token {};

public:
    // The texts of the gates' and the procedures' own refusals and of the runtime's lifecycle.
    static constexpr std::string_view automationUnavailable = WorkerCommandGates::automationUnavailable;
    static constexpr std::string_view stoppingText = "Corvane is stopping";
    static constexpr std::string_view approvalCheckStarting = WorkerCommandGates::approvalCheckStarting;
    static constexpr std::string_view connectionChanging = WorkerCommandDispatch::connectionChanging;
    static constexpr std::string_view chatSetupWaits = WorkerCommandDispatch::chatSetupWaits;
    static constexpr std::string_view cursorUnavailable = WorkerCommandDispatch::cursorUnavailable;
    static constexpr std::string_view approvalsOff = WorkerCommandDispatch::approvalsOff;
    static constexpr std::string_view accountPolicyUnavailable =
        WorkerCommandDispatch::accountPolicyUnavailable;
    static constexpr std::string_view routingUnavailable = WorkerCommandDispatch::routingUnavailable;
    static constexpr std::string_view assertionName = "Corvane unattended continuation on AC power";
    // What every command says, before the journal's failure, when the journal fails the build.
    static constexpr std::string_view journalUnusableText =
        "Continuation did not start because its journal could not be used: ";

    // How long the monitor loop waits between two refreshes, and the lease's time-out.
    static constexpr double refreshSeconds = 5;
    static constexpr std::chrono::milliseconds leaseTimeout{5000};

    // What the runtime reaches outside itself.
    using Services = WorkerServices;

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
    void setDesiredCursorRecovery(bool desired) override;
    bool needsConfiguration() const override;
    ChangeSignal& summaryChanged() override { return summaryChanged_; }

    // One refresh; `recover` asks for the continuation engine's recovery cycle. Never fails.
    boost::asio::awaitable<void> refresh(bool recover);

    // WorkerProcedureHost. This release builds no work queue engine.
    std::shared_ptr<ContinuationEngine> engine() const override { return engine_; }
    std::shared_ptr<WorkQueueEngine> backlog() const override { return nullptr; }
    std::shared_ptr<AccountRoutingEngine> routing() const override { return routing_; }
    std::shared_ptr<NativeExecutionRegistry> native() const override { return native_; }
    std::shared_ptr<CodexExecutionBackend> codexBackend() const override { return codexBackend_; }
    std::shared_ptr<CursorRuntime> cursor() const override { return cursor_; }
    bool stopping() const override { return stopping_; }
    bool desiredPause() const override;
    bool& desiredCursorRecovery() override;
    boost::asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration legacy,
                                                         ContinuationConfiguration configuration) override;
    boost::asio::awaitable<void> setNativePaused(bool paused) override;

    // The dispatcher of the worker routes, with the command gates.
    WorkerCommandDispatch& commands() { return *commands_; }
    bool powerAssertionHeld() const;
    const std::shared_ptr<NativeAccountInventoryProbe>& claudeInventory() const { return claudeInventory_; }
    const std::optional<bool>& desktopAvailable() const { return desktopAvailable_; }
    const std::optional<DesktopPollTiming>& desktopPollTiming() const { return desktopPollTiming_; }
    // What the native adapters were last told: paused or not; nothing before the first time.
    const std::optional<bool>& nativePaused() const { return nativePaused_; }

private:
    // The routing engine's knowledge of the local accounts, renewed. Never fails.
    boost::asio::awaitable<void> refreshAccounts();
    // The engine's snapshot completed with what only the runtime knows. Never fails.
    boost::asio::awaitable<WorkerSnapshot> completeSnapshot(WorkerSnapshot snapshot);
    // Takes the power assertion when `held` and none is held; releases it otherwise.
    void setPowerAssertion(bool held);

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
    // That engine activated for the application and configured with the settings; `sent` is the
    // configuration sent. Throws the journal's error, which the gates then tell every command.
    boost::asio::awaitable<std::shared_ptr<ContinuationEngine>>
    startEngine(const ContinuationConfiguration& initial, ContinuationPorts with, const AppSettings& settings,
                ContinuationConfiguration& sent);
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
        bool operator==(const Summary&) const = default;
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
    // Made by create(), over the runtime as its host.
    std::unique_ptr<WorkerCommandDispatch> commands_;

    std::shared_ptr<ContinuationEngine> engine_;
    std::shared_ptr<AccountRoutingEngine> routing_;
    std::shared_ptr<NativeExecutionRegistry> native_;
    std::shared_ptr<CodexExecutionBackend> codexBackend_;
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
