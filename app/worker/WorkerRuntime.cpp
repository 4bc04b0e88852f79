#include "app/worker/WorkerRuntime.hpp"

#include "app/CursorRuntime.hpp"
#include "app/services/SystemServices.hpp"
#include "app/worker/LegacyWorkerRetirement.hpp"
#include "app/worker/WorkerCommandDispatch.hpp"
#include "domain/core/Clock.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/power/PowerSource.hpp"
#include "storage/continuation/ContinuationLease.hpp"

#include <functional>
#include <utility>

namespace corvane {

WorkerRuntime::Services WorkerRuntime::Services::standard(boost::asio::any_io_executor main,
                                                          boost::asio::any_io_executor background,
                                                          boost::asio::any_io_executor blocking,
                                                          EngineFacilities facilities, AppPaths paths) {
    CodexDesktop desktop = CodexDesktop::standard();
    const std::filesystem::path home = desktop.userHome;
    LegacyWorkerRetirement retirement = LegacyWorkerRetirement::standard(blocking);
    CodexProfileReaderFactory readers = codexStateReaders(blocking, facilities.clock);
    return Services{
        .main = std::move(main),
        .background = std::move(background),
        .blocking = std::move(blocking),
        .facilities = std::move(facilities),
        .paths = std::move(paths),
        .desktop = std::move(desktop),
        .session = platform::makeDesktopSession(),
        .power = platform::makePowerAssertion(),
        .powerSource = std::make_shared<platform::PowerSource>(),
        .retire = [retirement = std::move(retirement)] { return retireLegacyWorker(retirement); },
        .makeReader = std::move(readers),
        // This platform keeps Claude Code in the user's own folder or the local prefix.
        .claudeCandidates = {home / ".local/bin/claude", "/usr/local/bin/claude"},
    };
}

std::shared_ptr<WorkerRuntime> WorkerRuntime::create(std::shared_ptr<CursorRuntime> cursor,
                                                     Services services) {
    return std::make_shared<WorkerRuntime>(Token{}, std::move(cursor), std::move(services));
}

WorkerRuntime::WorkerRuntime(Token, std::shared_ptr<CursorRuntime> cursor, Services services)
    : cursor_(std::move(cursor))
    , services_(std::move(services)) {
    if (!services_.blocking)
        services_.blocking = services_.background;
}

WorkerRuntime::~WorkerRuntime() = default;

boost::asio::awaitable<WorkerSnapshot> WorkerRuntime::run(WorkerCommandRoute route) {
    // A command under way keeps the runtime.
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    // While the engines are being built (the journal may take a while to restore), commands wait
    // for them rather than find them missing or half restored.
    while (configuring_)
        co_await configured_.wait();
    WorkerCommandDispatch dispatch(self);
    dispatch.requireGates(route.command, route.admittedDuringApprovalCheck);
    WorkerSnapshot answer = co_await route.procedure(dispatch);
    co_return co_await completeSnapshot(std::move(answer));
}

bool WorkerRuntime::needsConfiguration() const {
    return !engine_ && !stopping_;
}

bool WorkerRuntime::powerAssertionHeld() const {
    return activity_ != nullptr;
}

boost::asio::awaitable<bool> WorkerRuntime::desktopInteractive() const {
    std::function<bool()> look = [session = services_.desktop.session] {
        return currentDesktopSessionReadiness(*session);
    };
    co_return co_await runBlocking(services_.blocking, std::move(look));
}

bool WorkerRuntime::matchesCursorDesktop(const AccountContext& account, const AgentTargetIdentity& identity) {
    return account.product == AgentProduct::cursor && account.executable == identity.executable &&
           account.owner == identity.owner && account.dataRoot == identity.dataRoot &&
           account.nativeAccountID == identity.accountID &&
           std::ranges::find(account.surfaces, AgentExecutionSurface::desktop) != account.surfaces.end();
}

} // namespace corvane
