#include "app/cursor/CursorIntegration.hpp"

#include "app/automation/CursorDesktopApprovalAX.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "app/cursor/CursorDeliveryClosures.hpp"
#include "app/cursor/CursorDesktopAutomation.hpp"
#include "app/cursor/CursorTerminalDelivery.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/ErrorDescription.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "engine/sources/CursorDesktopEditRecheck.hpp"
#include "platform/LoginItem.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/log/Logger.hpp"
#include "storage/cursor/CursorLocations.hpp"
#include "storage/installers/CursorHookInstaller.hpp"

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Awaits the operation without passing the caller's cancellation into it: a refresh begun is
// finished.
template <class T>
asio::awaitable<T> uncancelled(asio::awaitable<T> operation) {
    co_return co_await asio::co_spawn(
        co_await asio::this_coro::executor, std::move(operation),
        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

// The backend's refresh and the hook check, on the backend's executor; the hook file is read on
// the blocking executor.
asio::awaitable<void> refreshOnPool(std::shared_ptr<CursorExecutionBackend> backend,
                                    asio::any_io_executor blocking, std::function<bool()> hooksInstalled) {
    co_await backend->refresh(false);
    bool installed = false;
    if (hooksInstalled) {
        // Named: GCC destroys a lambda written inside a co_await expression twice.
        const auto readHookFile = [&hooksInstalled] { return hooksInstalled(); };
        installed = co_await runBlocking(std::move(blocking), readHookFile);
    }
    co_await backend->setHooksInstalled(installed);
}

// One refresh of the backend and the hook check; the periodic loop runs it every refreshSeconds on
// the continuous clock. Both steps run on the backend's executor, so a pass crosses between the
// main thread and it once each way. A refresh begun is finished, even when its run is cancelled.
asio::awaitable<void> refreshPass(asio::any_io_executor pool, asio::any_io_executor blocking,
                                  std::shared_ptr<CursorExecutionBackend> backend,
                                  std::function<bool()> hooksInstalled) {
    co_await uncancelled(
        runOn(pool, refreshOnPool(std::move(backend), std::move(blocking), std::move(hooksInstalled))));
}

// The desktop approval source's loop, which keeps the source alive while it runs.
asio::awaitable<void> runDesktopApprovals(std::shared_ptr<CursorDesktopApprovalSource> source) {
    co_await source->run();
}

// The services with the blocking executor filled in: the pool when none is given.
CursorIntegration::Services withBlockingExecutor(CursorIntegration::Services services) {
    if (!services.blocking)
        services.blocking = services.pool;
    return services;
}

} // namespace

CursorIntegration::Services
CursorIntegration::Services::standard(asio::any_io_executor main, asio::any_io_executor pool,
                                      EngineFacilities facilities, AppPaths paths,
                                      std::shared_ptr<TerminalScripting> terminal) {
    auto desktop = CursorDesktopFacilities::standard(facilities.clock);
    return Services{
        .main = std::move(main),
        .pool = std::move(pool),
        .facilities = std::move(facilities),
        .paths = paths,
        .installation = CursorLocations::current(),
        .terminal = std::move(terminal),
        .desktop = std::move(desktop),
        .hooksInstalled = [paths] { return CursorHookInstaller::standard(paths).installed(paths.helper()); },
        .approvalSurface = {},
        .protectedPlaces = {paths.root().string(),
                            platform::FileUserDefaults::standardFile().parent_path().string(),
                            platform::AutostartLoginItem::standard().entry().string()},
        .readers = {},
        .log = makeLogger("app"),
    };
}

CursorIntegration::CursorIntegration(Services services)
    : services_(withBlockingExecutor(std::move(services)))
    , registry_(services_.paths.cursor() / "registry.json", services_.facilities.user.uid,
                services_.installation.dataRoot().string())
    , desktopApprovalStore_(services_.paths.cursor()) {
    desktop_ = std::make_shared<CursorDesktopDriver>(
        services_.main, services_.blocking, services_.desktop->platform(),
        [registry = registry_](const Uuid& intentID, const AgentTargetIdentity& identity) {
            return CursorDeliveryClosures::recordedDispatchText(registry, intentID, identity);
        },
        services_.installation);
    const auto automation = std::make_shared<CursorDesktopAutomation>(desktop_, services_.main);
    CursorBackendConnections connections{.desktop = automation,
                                         .desktopUsage = automation,
                                         .terminal =
                                             std::make_shared<CursorTerminalDelivery>(services_.terminal),
                                         .allowances = services_.readers.allowances,
                                         .cli = services_.readers.cli,
                                         .chats = services_.readers.chats};
    try {
        backend_ = std::make_shared<CursorExecutionBackend>(services_.pool, services_.blocking,
                                                            services_.installation, services_.paths.cursor(),
                                                            std::move(connections), services_.facilities);
    } catch (const std::exception& error) {
        startupIssue_ = describedWithFile(error, services_.paths.root());
        if (services_.log)
            services_.log->error("Cursor automation is unavailable: " + *startupIssue_);
    }
}

CursorIntegration::~CursorIntegration() = default;

asio::awaitable<void> CursorIntegration::start(AppSettings settings, bool paused) {
    approvalsEnabled_ = settings.cursorApprovalsEnabled;
    co_await setPaused(paused);
    if (refresh_ || !backend_)
        co_return;
    if (!services_.periodicWork)
        services_.periodicWork =
            PeriodicLoop::continuous(services_.main, refreshSeconds, services_.facilities.clock);
    refresh_ = services_.periodicWork->join(
        [pool = services_.pool, blocking = services_.blocking, backend = backend_,
         hooksInstalled = services_.hooksInstalled] {
            return refreshPass(pool, blocking, backend, hooksInstalled);
        },
        true);
}

asio::awaitable<void> CursorIntegration::setPaused(bool paused) {
    paused_ = paused;
    desktop_->setSuspended(paused);
    if (const auto source = desktopApprovals_)
        co_await source->setPaused(paused);
    if (const auto backend = backend_)
        co_await backend->setPaused(paused);
}

asio::awaitable<void> CursorIntegration::stop() {
    paused_ = true;
    desktop_->setSuspended(true);
    co_await stopDesktopApprovals();
    // A refresh already under way is finished before the backend shuts down and before the owner
    // may let the main context go; no further one starts.
    PeriodicLoop::Membership refresh = std::exchange(refresh_, PeriodicLoop::Membership());
    co_await refresh.leave();
    if (const auto backend = backend_)
        co_await backend->shutdown();
}

std::shared_ptr<CursorDesktopApprovalSource>
CursorIntegration::makeDesktopApprovalSource(const std::shared_ptr<ApprovalEngine>& engine) const {
    std::shared_ptr<CursorDesktopApprovalSurface> surface =
        services_.approvalSurface
            ? services_.approvalSurface()
            : std::make_shared<CursorDesktopApprovalAX>(services_.blocking, services_.desktop->platform(),
                                                        services_.installation);
    return CursorDesktopApprovalSource::create(
        services_.blocking, engine, std::move(surface), desktopApprovalStore_, approvalInterval,
        services_.facilities,
        [backend = backend_](CursorPendingDesktopCommand command) -> asio::awaitable<bool> {
            co_return co_await backend->desktopApprovalCurrent(std::move(command));
        },
        CursorDesktopEditRecheck{services_.installation.home.string(), services_.protectedPlaces,
                                 platform::canonicalPath});
}

asio::awaitable<void> CursorIntegration::setDesktopApprovalsEnabled(bool enabled,
                                                                    std::shared_ptr<ApprovalEngine> engine) {
    if (!enabled || !backend_) {
        co_await stopDesktopApprovals();
        co_return;
    }
    if (desktopApprovals_)
        co_return;
    const std::uint64_t call = ++desktopApprovalCall_;
    const std::shared_ptr<CursorDesktopApprovalSource> source = makeDesktopApprovalSource(engine);
    co_await source->setPaused(paused_);
    // Another call turned approvals on or off meanwhile: the latest call decides, and this source
    // never runs.
    if (call != desktopApprovalCall_ || desktopApprovals_) {
        co_await source->stop();
        co_return;
    }
    desktopApprovals_ = source;
    desktopApprovalTask_ = CancellableTask::spawn(services_.main, runDesktopApprovals(source));
}

asio::awaitable<void> CursorIntegration::stopDesktopApprovals() {
    // An enabling still under way is overtaken by this call.
    ++desktopApprovalCall_;
    const CancellableTask task = std::exchange(desktopApprovalTask_, CancellableTask());
    task.cancel();
    // The source leaves the field at once, so that an enabling after this call builds a new one.
    if (const auto source = std::exchange(desktopApprovals_, nullptr))
        co_await source->stop();
    // The source's loop ends with its pass under way, which may still reach the engine.
    co_await task.join();
}

bool CursorIntegration::desktopApprovalsActive() const {
    return desktopApprovals_ && approvalsEnabled_ && !paused_;
}

asio::awaitable<CursorSnapshot> CursorIntegration::snapshot() {
    if (!backend_) {
        CursorSnapshot snapshot;
        snapshot.issue = startupIssue_;
        co_return snapshot;
    }
    CursorSnapshot snapshot = co_await backend_->snapshot();
    snapshot.desktopCreation = desktopCreation_;
    if (const auto source = desktopApprovals_) {
        // Each awaited value is held in a variable of its own before it is used.
        std::string diagnostic = co_await source->diagnostic();
        snapshot.desktopApproval = AgentCapability{true, std::move(diagnostic)};
        AgentCapability approvals =
            co_await source->approvalCapability(snapshot.desktopVersion.value_or("unknown"));
        snapshot.desktopApprovals = std::move(approvals);
    }
    co_return snapshot;
}

asio::awaitable<void>
CursorIntegration::inspectDesktopCreation(CursorTargetReference chat,
                                          std::optional<CursorDesktopCreation::SetupAction> action) {
    const auto backend = backend_;
    if (!backend)
        throw Refusal::unavailable(std::string(unknownChat));
    const CursorSnapshot listed = co_await backend->snapshot();
    const auto found =
        std::ranges::find_if(listed.chats, [&](const CodexThreadState& each) { return each.id == chat; });
    if (found == listed.chats.end() || !found->identity)
        throw Refusal::unavailable(std::string(unknownChat));
    const AgentTargetIdentity identity = *found->identity;
    // A creation reservation of the chat that neither made a chat nor was reviewed as not pressed.
    const CursorSnapshot current = co_await backend->snapshot();
    const bool unresolved =
        current.desktopPreparations &&
        std::ranges::any_of(*current.desktopPreparations, [&](const CursorDesktopPreparation& preparation) {
            return preparation.source == identity && !preparation.identity && !preparation.notPressedReason;
        });
    desktopCreation_ = co_await desktop_->inspectCreation(identity, unresolved, action);
}

asio::awaitable<void> CursorIntegration::qualifyDesktopApproval(std::string captureID) {
    const auto source = desktopApprovals_;
    if (!source)
        throw Refusal::unavailable(std::string(approvalsOffForCapture));
    co_await source->qualify(std::move(captureID));
}

asio::awaitable<void> CursorIntegration::qualifyCurrentDesktopApproval() {
    const auto source = desktopApprovals_;
    if (!source)
        throw Refusal::unavailable(std::string(approvalsOffForPrompt));
    co_await source->qualifyCurrentPrompt();
}

} // namespace corvane
