#pragma once

// The worker runtime as its command procedures see it, over the worker fixture's real
// routing engine, native registry and reader pool and a real continuation engine on a journal in
// the temporary folder. A recording native adapter shows how the procedures pause the native
// adapters; completion and the Cursor account inventory are counted.

#include "app/worker/EngineBindings.hpp"
#include "app/worker/WorkerProcedureHost.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "networking/native/NativeAgentAdapter.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/worker/WorkerFixture.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

// A native adapter of a product the tests do not otherwise use, which records every pause it is
// told and can hold the next one until the test releases it.
class PauseRecordingAdapter final : public NativeAgentAdapter {
public:
    explicit PauseRecordingAdapter(asio::io_context& io)
        : hold_(io, std::chrono::steady_clock::time_point::max()) {}

    AgentProduct product() const override { return AgentProduct::chatGPTWork; }
    asio::awaitable<std::vector<AccountContext>> accounts() override {
        co_return std::vector<AccountContext>{};
    }
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext) override {
        co_return NativeAgentCapabilities{};
    }
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext) override { co_return WorkAllowance{}; }
    asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext) override {
        co_return std::vector<CodexWorkState>{};
    }
    asio::awaitable<WorkTarget> createSession(AccountContext, std::string, AgentExecutionSurface,
                                              Uuid) override {
        throw ContinuationFailure::unavailable("No sessions here");
    }
    asio::awaitable<CodexWorkState> observe(WorkTarget, AccountContext) override {
        throw ContinuationFailure::unavailable("No sessions here");
    }
    asio::awaitable<WorkTarget> target(std::string, AccountContext) override {
        throw ContinuationFailure::unavailable("No sessions here");
    }
    asio::awaitable<void> deliver(WorkTarget, AccountContext, std::string, Uuid) override {
        throw ContinuationFailure::unavailable("No sessions here");
    }
    asio::awaitable<void> setPaused(bool paused) override {
        pauses.push_back(paused);
        if (holdNext) {
            holdNext = false;
            boost::system::error_code ignored;
            co_await hold_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    }
    asio::awaitable<void> shutdown() override { co_return; }

    // Lets a held pause return.
    void release() { hold_.cancel(); }

    std::vector<bool> pauses;
    bool holdNext = false;

private:
    asio::steady_timer hold_;
};

// The runtime as the procedures see it, every field the test's to set.
class TestProcedureHost final : public WorkerProcedureHost {
public:
    struct Fields {
        std::shared_ptr<ContinuationEngine> engine;
        std::shared_ptr<WorkQueueEngine> backlog;
        std::shared_ptr<AccountRoutingEngine> routing;
        std::shared_ptr<NativeExecutionRegistry> native;
        std::shared_ptr<ReaderPool> readers;
        std::shared_ptr<CursorRuntime> cursor;
        bool stopping = false;
        bool desiredPause = false;
        bool desiredCursorRecovery = false;
        std::int64_t nativePolicyUpdates = 0;
        bool desktopConnectionInFlight = false;
        bool approvalTestStarting = false;
        int completions = 0;
        int inventories = 0;
    };

    std::shared_ptr<ContinuationEngine> engine() const override { return fields.engine; }
    std::shared_ptr<WorkQueueEngine> backlog() const override { return fields.backlog; }
    std::shared_ptr<AccountRoutingEngine> routing() const override { return fields.routing; }
    std::shared_ptr<NativeExecutionRegistry> native() const override { return fields.native; }
    std::shared_ptr<ReaderPool> readers() const override { return fields.readers; }
    std::shared_ptr<CursorRuntime> cursor() const override { return fields.cursor; }
    bool stopping() const override { return fields.stopping; }
    bool& desiredPause() override { return fields.desiredPause; }
    bool& desiredCursorRecovery() override { return fields.desiredCursorRecovery; }
    std::int64_t& nativePolicyUpdates() override { return fields.nativePolicyUpdates; }
    bool& desktopConnectionInFlight() override { return fields.desktopConnectionInFlight; }
    bool& approvalTestStarting() override { return fields.approvalTestStarting; }
    // Counts the completion and answers the snapshot as it is.
    asio::awaitable<WorkerSnapshot> completeSnapshot(WorkerSnapshot snapshot) override {
        ++fields.completions;
        co_return snapshot;
    }
    // Counts the inventory.
    asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration,
                                                  ContinuationConfiguration) override {
        ++fields.inventories;
        co_return;
    }

    Fields fields;
};

class ProcedureFixture : public WorkerFixture {
public:
    const AppPaths paths{folder / "support"};
    std::shared_ptr<PauseRecordingAdapter> recorder = std::make_shared<PauseRecordingAdapter>(io);
    std::shared_ptr<ContinuationEngine> engine;
    std::shared_ptr<TestProcedureHost> host = std::make_shared<TestProcedureHost>();
    TestProcedureHost::Fields* const state = &host->fields;
    const int& completions = host->fields.completions;
    const int& inventories = host->fields.inventories;

    // Starts the worker (routing, the Codex command-line adapter, the registry with the recording
    // adapter, the pool) over the accounts, then the continuation engine on the configuration, and
    // fills the runtime state with them.
    void startRuntime(std::vector<AccountContext> accounts, const ContinuationConfiguration& configured) {
        startWorker(std::move(accounts));
        registry = std::make_shared<NativeExecutionRegistry>(
            io.get_executor(), *routing, std::vector<std::shared_ptr<NativeAgentAdapter>>{codexCLI, recorder},
            std::vector<std::shared_ptr<NativeCLIAdapter>>{codexCLI});
        EngineBindings bound = bindings();
        bound.continuation = configured;
        engine = std::make_shared<ContinuationEngine>(
            io.get_executor(),
            ContinuationJournal(paths.continuationJournal(), ::getuid(), configured.codexHome, clock), paths,
            configured, clock,
            ContinuationEngine::Collaborators{.scan = bound.continuationScan(),
                                              .read = bound.continuationRead(),
                                              .queue = bound.continuationQueue(),
                                              .workQueue = nullptr,
                                              .admit = bound.continuationAdmit(),
                                              .routing = routing});
        state->engine = engine;
        state->routing = routing;
        state->native = registry;
        state->readers = pool;
    }

    // The continuation engine's count of open policy updates.
    std::int64_t openPolicyUpdates() { return run(io, engine->flags()).policyUpdates; }
};

} // namespace corvane::testing
