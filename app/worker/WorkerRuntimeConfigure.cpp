// The runtime's lifecycle: the one-time build of the worker engines under the continuation lease,
// and the stop.
#include "app/CursorRuntime.hpp"
#include "app/worker/BlockingWorkspaceCanonicaliser.hpp"
#include "app/worker/CodexBackendDesktop.hpp"
#include "app/worker/CodexNativeUsage.hpp"
#include "app/worker/CodexSessionEvidence.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Error.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ChatGPTConversationAdapter.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/RaisedFlag.hpp"
#include "engine/delivery/ContinuationDelivery.hpp"
#include "engine/native/ClaudeCodeInventory.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStop.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "networking/native/ClaudeCodeAccountSource.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/continuation/ContinuationLease.hpp"
#include "storage/installers/RetiredCodexHook.hpp"
#include "storage/paths/AppPaths.hpp"
#include "storage/routing/RoutingJournal.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The configuration sent to the engine once it is built: its own (journaled) configuration with
// the settings' automatic resuming and timing, the Cursor recovery wish and approvals off.
ContinuationConfiguration configured(ContinuationConfiguration configuration, const AppSettings& settings,
                                     bool cursorRecovery) {
    configuration.enabled = settings.codexContinuationEnabled;
    configuration.retryMinutes = settings.codexContinuationRetryMinutes;
    configuration.countdownSeconds = settings.countdownSeconds;
    configuration.cursorRecoveryEnabled = cursorRecovery;
    configuration.approvalsEnabled = false;
    return configuration;
}

workerCommand::Configure configureCommandFor(ContinuationConfiguration configuration) {
    return workerCommand::Configure{std::move(configuration)};
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

ContinuationConfiguration WorkerRuntime::initialConfiguration(const AppSettings& settings) const {
    ContinuationConfiguration initial;
    initial.enabled = settings.codexContinuationEnabled;
    initial.retryMinutes = settings.codexContinuationRetryMinutes;
    initial.countdownSeconds = settings.countdownSeconds;
    initial.stopped = false;
    initial.paused = false;
    initial.keepAwakeOnAC = false;
    initial.approvalsEnabled = false;
    initial.unattendedApprovals = false;
    initial.observeApprovals = true;
    initial.pauseUntil = std::nullopt;
    initial.cursorRecoveryEnabled = false;
    initial.codexHome = platform::canonicalPath(services_.desktop.codexHome.string());
    // The bundle of the running Codex desktop app, when one runs and says where it is.
    initial.executable.clear();
    const std::vector<platform::RunningApplication> running = services_.desktop.running();
    if (!running.empty() && running.front().bundle)
        initial.executable = running.front().bundle->string();
    return initial;
}

std::optional<std::filesystem::path> WorkerRuntime::claudeExecutable() const {
    for (const std::filesystem::path& candidate : services_.claudeCandidates)
        if (isExecutableFile(candidate))
            return std::filesystem::path(platform::canonicalPath(candidate.string()));
    return std::nullopt;
}

asio::awaitable<bool> WorkerRuntime::configure(AppSettings settings) {
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    if (engine_)
        co_return commands_->gates().desiredPause;
    // Commands wait until this configuration has ended, well or not, so that none sees engines
    // half restored.
    const RaisedFlag configuring(configuring_);
    struct WakeWaiters {
        WaitQueue& waiting;
        ~WakeWaiters() { waiting.wakeAll(); }
    } wake{configured_};
    services_.paths.ensureDirectories();
    if (!lease_) {
        ContinuationLease::Retire retire = services_.retire;
        if (!retire)
            retire = []() -> asio::awaitable<void> { co_return; };
        const std::filesystem::path lock = services_.paths.workerLock();
        ContinuationLease lease =
            co_await ContinuationLease::acquire(lock, leaseTimeout, retire, *services_.facilities.clock);
        lease_ = std::make_unique<ContinuationLease>(std::move(lease));
    }
    if (co_await taskCancelled())
        throw boost::system::system_error(asio::error::operation_aborted);
    if (stopping_)
        throw Refusal::unavailable(std::string(stoppingText));
    co_return co_await build(std::move(settings));
}

asio::awaitable<void> WorkerRuntime::retireReplacedEngines() {
    // A rebuild after a failed configuration replaces these; they are stopped first.
    if (const std::shared_ptr<NativeExecutionRegistry> replaced = std::exchange(native_, nullptr))
        co_await replaced->shutdown();
    if (const std::shared_ptr<NativeAccountInventoryProbe> replaced =
            std::exchange(claudeInventory_, nullptr))
        co_await replaced->shutdown();
    if (const std::shared_ptr<CodexExecutionBackend> replaced = std::exchange(codexBackend_, nullptr))
        co_await replaced->close();
}

ContinuationPorts WorkerRuntime::buildEngines(const ContinuationConfiguration& initial,
                                              std::shared_ptr<CodexExecutionBackend>& pool) {
    const AppPaths& paths = services_.paths;
    const EngineFacilities& facilities = services_.facilities;
    auto routing = std::make_shared<AccountRoutingEngine>(
        services_.background, RoutingJournal(paths.routingJournal(), facilities.user.uid), std::nullopt,
        facilities, services_.blocking);
    // One set of fingerprints for every reader that records or compares an executable's build.
    auto fingerprints = std::make_shared<ExecutableFingerprintCache>();
    auto desktop = std::make_shared<CodexBackendDesktop>(services_.desktop, services_.main,
                                                         services_.blocking, services_.reach);
    pool = std::make_shared<CodexExecutionBackend>(
        services_.background, CodexExecutionBackend::Services{.makeReader = services_.makeReader,
                                                              .routing = routing,
                                                              .desktop = std::move(desktop),
                                                              .blocking = services_.blocking,
                                                              .facilities = facilities,
                                                              .fingerprints = fingerprints});
    const NativeCLIAdapter::Checks codexChecks{.usage = std::make_shared<CodexNativeUsage>(pool),
                                               .evidence = std::make_shared<CodexSessionEvidence>(
                                                   services_.blocking, facilities.clock, fingerprints)};
    auto codexCLI = std::make_shared<NativeCLIAdapter>(
        services_.background, services_.blocking, AgentProduct::codex, routing, paths.root() / "native/codex",
        codexChecks, facilities, NativeCLIAdapter::QualificationTools{.fingerprints = fingerprints});
    auto claudeCLI = std::make_shared<NativeCLIAdapter>(
        services_.background, services_.blocking, AgentProduct::claudeCode, routing,
        paths.root() / "native/claudeCode", NativeCLIAdapter::Checks{}, facilities,
        NativeCLIAdapter::QualificationTools{.fingerprints = fingerprints});
    auto chatGPT = std::make_shared<ChatGPTConversationAdapter>(services_.background, routing, nullptr);
    auto registry = std::make_shared<NativeExecutionRegistry>(
        services_.background, *routing,
        std::vector<std::shared_ptr<NativeAgentAdapter>>{codexCLI, claudeCLI, chatGPT},
        std::vector<std::shared_ptr<NativeCLIAdapter>>{codexCLI, claudeCLI});
    native_ = registry;
    routing_ = routing;

    // Without a Claude Code executable the probe of an earlier build stays.
    if (const std::optional<std::filesystem::path> claude = claudeExecutable()) {
        auto source = std::make_shared<const ClaudeCodeAccountSource>(*claude, services_.desktop.userHome,
                                                                      facilities.user.environment);
        claudeInventory_ = NativeAccountInventoryProbe::make(
            services_.background, 30, facilities,
            std::make_shared<ClaudeCodeInventory>(services_.blocking, std::move(source), routing));
    }
    // The delivery account check judges allowances as an observe-only queue would.
    const ContinuationDelivery delivery{.codex = pool,
                                        .routing = routing,
                                        .registry = registry,
                                        .cursor = cursor_->backend(),
                                        .facilities = facilities,
                                        .continuation = initial,
                                        .workQueue = WorkQueueConfiguration{}};
    ContinuationPorts with = delivery.ports();
    // The busy-workspace check compares canonical workspaces; making them looks at the files, on
    // the blocking executor.
    with.workspaces = std::make_shared<BlockingWorkspaceCanonicaliser>(services_.blocking);
    return with;
}

asio::awaitable<std::shared_ptr<ContinuationEngine>>
WorkerRuntime::loadEngine(const ContinuationConfiguration& initial, ContinuationPorts with) {
    const AppPaths& paths = services_.paths;
    const EngineFacilities& facilities = services_.facilities;
    const asio::any_io_executor background = services_.background;
    ContinuationJournal journal(paths.continuationJournal(), facilities.user.uid, initial.codexHome,
                                *facilities.clock);
    // Reading and restoring the journal blocks for as long as the journal is large: it runs on the
    // blocking executor, and the main thread and the engines go on serving meanwhile. The engine's
    // strand is on `background` all the same.
    co_return co_await runOn(
        services_.blocking, [&]() -> asio::awaitable<std::shared_ptr<ContinuationEngine>> {
            co_return std::make_shared<ContinuationEngine>(background, std::move(journal), paths, initial,
                                                           facilities, std::move(with));
        });
}

void WorkerRuntime::removeRetiredCodexHook(const std::string& codexHome) const {
    const AppPaths& paths = services_.paths;
    RetiredCodexHook(codexHome, paths.helper(), paths.root() / "codex-hooks-before-removal.json")
        .removeIfInstalled();
}

asio::awaitable<std::shared_ptr<ContinuationEngine>>
WorkerRuntime::startEngine(const ContinuationConfiguration& initial, ContinuationPorts with,
                           const AppSettings& settings, ContinuationConfiguration& sent) {
    try {
        std::shared_ptr<ContinuationEngine> engine = co_await loadEngine(initial, std::move(with));
        co_await engine->activateForApp(settings.automationPaused);
        const WorkerSnapshot journaled = co_await engine->snapshot();
        sent = configured(journaled.configuration, settings, commands_->gates().desiredCursorRecovery);
        const workerCommand::Configure configure = configureCommandFor(sent);
        co_await engine->command(configure);
        co_return engine;
    } catch (const Error&) {
        // Every step above reads or writes the journal, and only the journal (or a legacy log it
        // imports) fails them: the commands say so as a stopped engine would, with the file the
        // fault lies in and what brings the worker back.
        commands_->gates().journalFault = journalStop::issue(journalUnusableText, services_.paths.root());
        throw;
    }
}

asio::awaitable<bool> WorkerRuntime::build(AppSettings settings) {
    co_await retireReplacedEngines();
    commands_->gates().desiredCursorRecovery = false;
    commands_->gates().journalFault.reset();
    const ContinuationConfiguration initial = initialConfiguration(settings);
    std::shared_ptr<ContinuationEngine> engine;
    std::shared_ptr<CodexExecutionBackend> pool;
    std::exception_ptr failure;
    ContinuationConfiguration sent;
    try {
        ContinuationPorts with = buildEngines(initial, pool);
        engine = co_await startEngine(initial, std::move(with), settings, sent);
        removeRetiredCodexHook(initial.codexHome);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The engine and the Codex backend just built are dropped; its readers are closed first.
        if (pool)
            co_await pool->close();
        std::rethrow_exception(failure);
    }
    engine_ = std::move(engine);
    codexBackend_ = std::move(pool);
    commands_->gates().desiredPause = sent.paused;
    co_await setNativePaused(commands_->gates().desiredPause);
    observeSession();
    co_return commands_->gates().desiredPause;
}

void WorkerRuntime::observeSession() {
    if (!services_.session)
        return;
    const std::weak_ptr<WorkerRuntime> weak = weak_from_this();
    const asio::any_io_executor main = services_.main;
    // The session calls on a thread of its own; everything happens on the main thread.
    auto refreshWithRecovery = [weak, main] {
        asio::post(main, [weak] {
            if (const auto runtime = weak.lock())
                runtime->refreshSoon(true);
        });
    };
    auto willSleep = [weak, main] {
        asio::post(main, [weak] {
            if (const auto runtime = weak.lock())
                runtime->setPowerAssertion(false);
        });
    };
    observers_.push_back(services_.session->observeSleepAndWake(willSleep, refreshWithRecovery));
    observers_.push_back(
        services_.session->observeActive([refreshWithRecovery](bool) { refreshWithRecovery(); }));
}

asio::awaitable<void> WorkerRuntime::stop() {
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    stopping_ = true;
    std::vector<CancellableTask> refreshes = std::exchange(promptedRefreshes_, {});
    for (const CancellableTask& refreshing : refreshes)
        refreshing.cancel();
    observers_.clear();
    // A refresh under way, the loop's or one a wake started, ends before the engines shut down and
    // the power assertion is let go, which it would otherwise take again afterwards.
    PeriodicLoop::Membership monitor = std::exchange(monitor_, PeriodicLoop::Membership());
    co_await monitor.leave();
    for (const CancellableTask& refreshing : refreshes)
        co_await refreshing.join();
    if (const std::shared_ptr<ContinuationEngine> engine = engine_)
        co_await engine->shutdown();
    if (const std::shared_ptr<NativeAccountInventoryProbe> probe = claudeInventory_)
        co_await probe->shutdown();
    if (const std::shared_ptr<NativeExecutionRegistry> native = native_)
        co_await native->shutdown();
    if (const std::shared_ptr<CodexExecutionBackend> readers = codexBackend_)
        co_await readers->close();
    setPowerAssertion(false);
}

} // namespace corvane
