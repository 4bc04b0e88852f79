/*
 * Takes a command from its route to a finished snapshot: it waits out a configuration in progress,
 * has the dispatcher check the gates, runs the route's procedure on that dispatcher and completes
 * the answer. The pause and Cursor recovery wishes live in the dispatcher's gates, so the runtime
 * and its commands share one copy.
 */
#include "app/worker/WorkerRuntime.hpp"

#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerCommandDispatch.hpp"
#include "domain/core/Clock.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/continuation/ContinuationLease.hpp"

#include <functional>
#include <utility>

namespace corvane {

std::shared_ptr<WorkerRuntime> WorkerRuntime::create(std::shared_ptr<CursorRuntime> cursor,
                                                     Services services) {
    auto runtime = std::make_shared<WorkerRuntime>(Token{}, std::move(cursor), std::move(services));
    // The dispatcher holds the runtime weakly, which needs a shared owner to exist first, so it
    // cannot be made in the constructor. It copies the runtime's services, not the moved-from
    // parameter, and so gets the blocking executor filled in there.
    runtime->commands_ = std::make_unique<WorkerCommandDispatch>(runtime, runtime->services_);
    return runtime;
}

WorkerRuntime::WorkerRuntime(Token, std::shared_ptr<CursorRuntime> cursor, Services services)
    : cursor_(std::move(cursor))
    , services_(std::move(services)) {
    // Without an executor for blocking work, the background one serves; this must happen before
    // the dispatcher copies the services.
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
    // Checked after the wait, so the gates see the engine as configuration left it; a refusal
    // throws before the procedure starts.
    commands_->requireGates(route.command, route.admittedDuringApprovalCheck);
    WorkerSnapshot answer = co_await route.procedure(*commands_);
    co_return co_await completeSnapshot(std::move(answer));
}

void WorkerRuntime::setDesiredCursorRecovery(bool desired) {
    commands_->gates().desiredCursorRecovery = desired;
}

bool WorkerRuntime::desiredPause() const {
    return commands_->gates().desiredPause;
}

bool& WorkerRuntime::desiredCursorRecovery() {
    return commands_->gates().desiredCursorRecovery;
}

// False once stopping, even without an engine, so a runtime on its way out does not ask to be
// configured.
bool WorkerRuntime::needsConfiguration() const {
    return !engine_ && !stopping_;
}

bool WorkerRuntime::powerAssertionHeld() const {
    return activity_ != nullptr;
}

} // namespace corvane
