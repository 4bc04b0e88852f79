#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/work/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

class AccountRoutingEngine;
class ContinuationEngine;
class CursorRuntime;
class NativeExecutionRegistry;
class ReaderPool;
class WorkQueueEngine;

// The worker command runtime's engines and flags as its command procedures read and write them.
// The runtime owns one for its life and shares it, so that a step that runs later (the Codex
// desktop connection's gate) can hold it weakly. Main thread only: the procedures read a field
// again after every wait, since other commands and the refresh run meanwhile.
struct WorkerRuntimeState {
    // Completes a snapshot before it is answered: desktop availability, Cursor, routing and the
    // other parts the engine does not know.
    using Complete = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerSnapshot)>;
    // Registers the Cursor accounts the Cursor backend can prove; never throws.
    using InventoryCursorAccounts =
        std::function<boost::asio::awaitable<void>(WorkQueueConfiguration, ContinuationConfiguration)>;

    std::shared_ptr<ContinuationEngine> engine; // absent until the runtime is configured
    std::shared_ptr<WorkQueueEngine> backlog;   // this release never builds one
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<NativeExecutionRegistry> native;
    std::shared_ptr<ReaderPool> readers;
    std::shared_ptr<CursorRuntime> cursor;

    bool stopping = false;
    bool desiredPause = false;
    bool desiredCursorRecovery = false;
    // Open policy changes that keep the native adapters paused.
    std::int64_t nativePolicyUpdates = 0;
    // A Codex desktop connection or chat preparation runs.
    bool desktopConnectionInFlight = false;
    // A Cursor approval check is being started.
    bool approvalTestStarting = false;

    Complete completeSnapshot;
    InventoryCursorAccounts inventoryCursorAccounts;
};

} // namespace corvane
