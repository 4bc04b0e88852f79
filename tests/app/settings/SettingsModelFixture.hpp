#pragma once

#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "tests/app/continuation/ScriptedWorker.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The settings models over the real continuation coordinator and a worker whose answers the
// test scripts: each test publishes a snapshot, acts on the model and drains the loop.
namespace corvane::testing {

struct SettingsModelTest : ::testing::Test {
    asio::io_context io;
    ScriptedWorker worker;
    ManualSleep sleep{io};
    std::shared_ptr<WorkerContinuationCoordinator> coordinator = WorkerContinuationCoordinator::create(
        io.get_executor(), io.get_executor(), worker.transport(), sleep.function());

    ~SettingsModelTest() override {
        coordinator->stop();
        drain(io);
    }

    // The coordinator publishes the worker's state as its snapshot.
    void publish() { run(io, coordinator->refresh()); }
    // The commands the worker received after the first `skipped`, by name.
    std::vector<std::string> sentAfter(std::size_t skipped) const {
        return {worker.sent.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, worker.sent.size())),
                worker.sent.end()};
    }
};

} // namespace corvane::testing
