#pragma once

#include "app/worker/WorkerProcedureHost.hpp"
#include "app/worker/WorkerRuntime.hpp"

#include <memory>

namespace corvane {

// The worker command runtime as its procedures reach it, for the length of one command: its own
// engines and flags, read afresh at every call. This release builds no work queue engine.
class RuntimeProcedureHost final : public WorkerProcedureHost {
public:
    explicit RuntimeProcedureHost(std::shared_ptr<WorkerRuntime> runtime)
        : runtime_(std::move(runtime)) {}

    std::shared_ptr<ContinuationEngine> engine() const override { return runtime_->engine(); }
    std::shared_ptr<WorkQueueEngine> backlog() const override { return nullptr; }
    std::shared_ptr<AccountRoutingEngine> routing() const override { return runtime_->routing(); }
    std::shared_ptr<NativeExecutionRegistry> native() const override { return runtime_->native(); }
    std::shared_ptr<CodexExecutionBackend> readers() const override { return runtime_->readers(); }
    std::shared_ptr<CursorRuntime> cursor() const override { return runtime_->cursor(); }
    bool stopping() const override { return runtime_->stopping(); }
    bool desiredPause() const override { return runtime_->guards_.desiredPause; }
    bool& desiredCursorRecovery() override { return runtime_->guards_.desiredCursorRecovery; }
    boost::asio::awaitable<void> inventoryCursorAccounts(WorkQueueConfiguration legacy,
                                                         ContinuationConfiguration configuration) override {
        return runtime_->inventoryCursorAccounts(std::move(legacy), std::move(configuration));
    }

private:
    std::shared_ptr<WorkerRuntime> runtime_;
};

} // namespace corvane
