#pragma once

#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/continuation/ScriptedWorker.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <memory>

// What the settings pages' tests share: a started runtime over a temporary folder and, for the
// pages' worker commands, a real continuation coordinator over a scripted worker. The coordinator
// does not poll: the tests publish its snapshots themselves.
namespace corvane::testing {

struct SettingsPagesFixture : RuntimeFixture {
    OffscreenApplication application;
    ScriptedWorker worker;
    std::shared_ptr<WorkerContinuationCoordinator> coordinator =
        WorkerContinuationCoordinator::create(io.get_executor(), io.get_executor(), worker.transport());

    void SetUp() override {
        save(R"({"automationPaused":false})");
        startRuntime();
    }

    // Publishes the worker's state as the coordinator's snapshot, as a poll would.
    void publish() { coordinator->apply(worker.answer()); }
};

} // namespace corvane::testing
