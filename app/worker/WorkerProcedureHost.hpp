#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace corvane {

class AccountRoutingEngine;
class ContinuationEngine;
class CursorRuntime;
class NativeExecutionRegistry;
class CodexExecutionBackend;
class WorkQueueEngine;

// What the worker command procedures and their dispatcher reach of the worker command runtime:
// its engines, its pause and Cursor recovery wishes, the Cursor account inventory and the pause of
// the native adapters. The runtime is the host of its own procedures.
//
// Main thread only. Other commands and the refresh run at every wait of a procedure, so the
// procedures ask again after each wait instead of keeping what they read before it.
class WorkerProcedureHost {
public:
    virtual ~WorkerProcedureHost() = default;

    // Absent until the runtime is configured.
    virtual std::shared_ptr<ContinuationEngine> engine() const = 0;
    // This release never builds a work queue engine.
    virtual std::shared_ptr<WorkQueueEngine> backlog() const = 0;
    virtual std::shared_ptr<AccountRoutingEngine> routing() const = 0;
    virtual std::shared_ptr<NativeExecutionRegistry> native() const = 0;
    virtual std::shared_ptr<CodexExecutionBackend> codexBackend() const = 0;
    virtual std::shared_ptr<CursorRuntime> cursor() const = 0;

    // Set while the runtime stops.
    virtual bool stopping() const = 0;
    // The pause the runtime wants.
    virtual bool desiredPause() const = 0;
    // Whether automatic resuming of Cursor chats is wanted.
    virtual bool& desiredCursorRecovery() = 0;

    // Registers the Cursor accounts the Cursor backend can prove; never throws.
    virtual boost::asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration legacy,
                                                                 ContinuationConfiguration configuration) = 0;
    // Pauses or resumes every native adapter (nothing without a registry).
    virtual boost::asio::awaitable<void> setNativePaused(bool paused) = 0;

protected:
    WorkerProcedureHost() = default;
    WorkerProcedureHost(const WorkerProcedureHost&) = default;
    WorkerProcedureHost& operator=(const WorkerProcedureHost&) = default;
};

} // namespace corvane
