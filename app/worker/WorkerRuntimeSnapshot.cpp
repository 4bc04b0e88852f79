// Completion of worker snapshots with what only the runtime knows.
#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/codex/CodexDesktopPreparationStore.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// What only the runtime knows besides the Cursor part: the routing engine's and the native
// registry's parts, read where they live, the Codex desktop preparations from their file, and the
// Cursor part's own list of the Cursor chats' actions. All of it grows with the history, so it is
// gathered off the main thread.
asio::awaitable<WorkerSnapshot> withEngineParts(WorkerSnapshot snapshot,
                                                std::shared_ptr<AccountRoutingEngine> routing,
                                                std::shared_ptr<NativeExecutionRegistry> native,
                                                std::filesystem::path preparations) {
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
    try {
        snapshot.codexDesktopPreparations = CodexDesktopPreparationStore(preparations).read();
    } catch (const std::exception&) {
        snapshot.codexDesktopPreparations.reset();
    }
    if (snapshot.cursor) {
        snapshot.cursor->actions.clear();
        for (const ContinuationAction& action : snapshot.actions)
            if (action.thread.isCursorTarget())
                snapshot.cursor->actions.push_back(action);
    }
    co_return snapshot;
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::completeSnapshot(WorkerSnapshot snapshot) {
    snapshot.desktopAvailable = desktopAvailable_;
    snapshot.desktopPollTiming = desktopPollTiming_;
    snapshot.cursor = co_await cursor_->snapshot();
    // One trip off the main thread for the parts that live elsewhere or grow with the history.
    const asio::any_io_executor away = services_.blocking ? services_.blocking : services_.background;
    co_return co_await runOn(away, withEngineParts(std::move(snapshot), routing_, native_,
                                                   services_.paths.codexDesktopPreparations()));
}

} // namespace corvane
