// Completion of worker snapshots with what only the runtime knows.
#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/codex/CodexDesktopPreparationStore.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The routing engine's and the native registry's parts of the snapshot, read where they live.
asio::awaitable<WorkerSnapshot> withEngineParts(WorkerSnapshot snapshot,
                                                std::shared_ptr<AccountRoutingEngine> routing,
                                                std::shared_ptr<NativeExecutionRegistry> native) {
    if (routing) {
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
    if (native)
        snapshot.nativeQualificationHolds = co_await native->qualificationHolds();
    else
        snapshot.nativeQualificationHolds.reset();
    co_return snapshot;
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::completeSnapshot(WorkerSnapshot snapshot) {
    snapshot.desktopAvailable = desktopAvailable_;
    snapshot.desktopPollTiming = desktopPollTiming_;
    snapshot.cursor = co_await cursor_->snapshot();
    // The engines live on the background executor: their parts are read there in one trip, not
    // one trip from the main thread for each.
    if (routing_ || native_)
        snapshot =
            co_await runOn(services_.background, withEngineParts(std::move(snapshot), routing_, native_));
    else
        snapshot = co_await withEngineParts(std::move(snapshot), nullptr, nullptr);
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
