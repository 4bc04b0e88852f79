// Completion of worker snapshots with what only the runtime knows.
#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/codex/CodexDesktopPreparationStore.hpp"

#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

asio::awaitable<WorkerSnapshot> WorkerRuntime::completeSnapshot(WorkerSnapshot snapshot) {
    snapshot.desktopAvailable = desktopAvailable_;
    snapshot.desktopPollTiming = desktopPollTiming_;
    snapshot.cursor = co_await cursor_->snapshot();
    if (const std::shared_ptr<AccountRoutingEngine> routing = routing_) {
        snapshot.routing = co_await routing->snapshot();
        if (snapshot.workQueue) {
            const WorkQueueConfiguration current = snapshot.workQueue->configuration;
            const std::string codexRoot = snapshot.configuration.codexHome;
            snapshot.workQueue->configuration =
                co_await routing->compatibilityConfiguration(current, codexRoot);
        }
    } else {
        snapshot.routing.reset();
    }
    if (const std::shared_ptr<NativeExecutionRegistry> native = native_)
        snapshot.nativeQualificationHolds = co_await native->qualificationHolds();
    else
        snapshot.nativeQualificationHolds.reset();
    try {
        snapshot.codexDesktopPreparations = CodexDesktopPreparationStore(desktopPreparationsURL()).read();
    } catch (const std::exception&) {
        snapshot.codexDesktopPreparations.reset();
    }
    if (snapshot.cursor) {
        snapshot.cursor->actions.clear();
        for (const ContinuationAction& action : snapshot.actions)
            if (ConversationRef::parse(action.thread).isCursorTarget())
                snapshot.cursor->actions.push_back(action);
    }
    co_return snapshot;
}

} // namespace corvane
