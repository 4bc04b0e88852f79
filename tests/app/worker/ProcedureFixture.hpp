#pragma once

// The worker runtime as its command procedures see it, over the worker fixture's real
// routing engine, native registry and Codex backend and a real continuation engine on a journal in
// the temporary folder; the Cursor account inventory is counted.

#include "app/worker/WorkerProcedureHost.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/worker/WorkerFixture.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// The runtime as the procedures see it, every field the test's to set.
class TestProcedureHost final : public WorkerProcedureHost {
public:
    struct Fields {
        std::shared_ptr<ContinuationEngine> engine;
        std::shared_ptr<WorkQueueEngine> backlog;
        std::shared_ptr<AccountRoutingEngine> routing;
        std::shared_ptr<NativeExecutionRegistry> native;
        std::shared_ptr<CodexExecutionBackend> readers;
        std::shared_ptr<CursorRuntime> cursor;
        bool stopping = false;
        bool desiredPause = false;
        bool desiredCursorRecovery = false;
        int inventories = 0;
    };

    std::shared_ptr<ContinuationEngine> engine() const override { return fields.engine; }
    std::shared_ptr<WorkQueueEngine> backlog() const override { return fields.backlog; }
    std::shared_ptr<AccountRoutingEngine> routing() const override { return fields.routing; }
    std::shared_ptr<NativeExecutionRegistry> native() const override { return fields.native; }
    std::shared_ptr<CodexExecutionBackend> codexBackend() const override { return fields.readers; }
    std::shared_ptr<CursorRuntime> cursor() const override { return fields.cursor; }
    bool stopping() const override { return fields.stopping; }
    bool desiredPause() const override { return fields.desiredPause; }
    bool& desiredCursorRecovery() override { return fields.desiredCursorRecovery; }
    // Counts the inventory.
    asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration,
                                                  ContinuationConfiguration) override {
        ++fields.inventories;
        co_return;
    }
    asio::awaitable<void> setNativePaused(bool) override { co_return; }

    Fields fields;
};

class ProcedureFixture : public WorkerFixture {
public:
    const AppPaths paths{folder / "support"};
    std::shared_ptr<ContinuationEngine> engine;
    std::shared_ptr<TestProcedureHost> host = std::make_shared<TestProcedureHost>();
    TestProcedureHost::Fields* const state = &host->fields;
    const int& inventories = host->fields.inventories;

    // Starts the worker (routing, the Codex command-line adapter with its registry, the pool) over
    // the accounts, then the continuation engine on the configuration, and hands them to the host.
    void startRuntime(std::vector<AccountContext> accounts, const ContinuationConfiguration& configured) {
        startWorker(std::move(accounts));
        engine = continuationEngine(paths, configured);
        state->engine = engine;
        state->routing = routing;
        state->native = registry;
        state->readers = pool;
    }

    // The continuation engine's count of open policy updates.
    std::int64_t openPolicyUpdates() { return run(io, engine->flags()).policyUpdates; }
};

} // namespace corvane::testing
