#pragma once

// A continuation engine over a real journal in a temporary support folder, a manual clock, the
// scripted chat world and, when asked for, the scripted work queue and a real routing engine on
// a journal of its own; driven on an io_context that only the test's thread runs.

#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/support/EngineCommand.hpp"
#include "tests/engine/support/ScriptedChatWorld.hpp"
#include "tests/engine/support/ScriptedWorkQueue.hpp"
#include "tests/support/Borrowed.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

using samples::uuid;

class ContinuationEngineFixture : public ::testing::Test {
public:
    TemporaryDirectory folder;
    const AppPaths paths{folder / "support"};
    const std::string codexHome = (folder / "codex-home").string();
    testing::ManualClock clock{Date::fromUnixSeconds(1700000000)};
    // The ids of the actions and attempts the engines make; routing draws from it too.
    testing::SequentialIdSource idSource{testing::firstDrawnId};
    asio::io_context io;
    ScriptedChatWorld world;
    std::shared_ptr<ScriptedWorkQueue> queue;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::unique_ptr<ContinuationEngine> engine;
    // Whether the next start() gives the engine the world's admission and opening.
    bool admitting = false;
    bool preparing = false;
    // How the next start() makes workspaces canonical; none: compared as written.
    std::shared_ptr<WorkspaceCanonicaliser> workspaces;

    ContinuationJournal journal() const {
        return ContinuationJournal(paths.continuationJournal(), ::getuid(), codexHome, clock);
    }

    // The configuration an empty journal starts from: automatic resuming on.
    ContinuationConfiguration initial() const {
        ContinuationConfiguration configuration{.codexHome = codexHome};
        configuration.enabled = true;
        return configuration;
    }

    // A stand-in queue that the next start() attaches.
    ScriptedWorkQueue& attachQueue() {
        queue = std::make_shared<ScriptedWorkQueue>();
        return *queue;
    }

    ContinuationEngine& start() {
        engine.reset();
        routing = std::make_shared<AccountRoutingEngine>(
            io.get_executor(), RoutingJournal(folder / "account-routing-v1.json", ::getuid()), std::nullopt,
            testing::borrowedFacilities(clock, idSource));
        engine = std::make_unique<ContinuationEngine>(
            io.get_executor(), journal(), paths, initial(), testing::borrowedFacilities(clock, idSource),
            ContinuationPorts{.chats = borrowed<ContinuationChats>(world),
                              .workQueue = queue,
                              .admission = admitting ? borrowed<ResumeAdmission>(world) : nullptr,
                              .routing = routing,
                              .opening = preparing ? borrowed<ChatOpening>(world) : nullptr,
                              .workspaces = workspaces,
                              .unloading = borrowed<ChatUnloading>(world)});
        return *engine;
    }

    WorkerSnapshot snapshot() { return run(io, engine->snapshot()); }
    std::vector<ContinuationAction> actions() { return snapshot().actions; }
    ContinuationEngine::Flags flags() { return run(io, engine->flags()); }
    WorkerSnapshot command(WorkerCommand command) {
        return run(io, engineCommand(*engine, std::move(command)));
    }

    // "invalid: <text>" or "unavailable: <text>" for a Refusal, what() for any other
    // error, "" when the command succeeded.
    std::string refusal(WorkerCommand command) {
        return failureOf(io, engineCommand(*engine, std::move(command)));
    }

    // The action with the id as the engine publishes it.
    ContinuationAction published(const Uuid& id) {
        for (const ContinuationAction& action : actions()) {
            if (action.id == id)
                return action;
        }
        ADD_FAILURE() << "no action " << id.text();
        return {};
    }

    std::string journalBytes() const {
        std::ifstream file(paths.continuationJournal());
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    std::vector<ContinuationJournal::Record> records() const { return journal().records(); }

    // Makes every later append fail while reads still work: the journal's path becomes a
    // symbolic link to a copy of it.
    void breakJournal() const {
        const std::filesystem::path path = paths.continuationJournal();
        const std::filesystem::path copy = folder / "journal-copy.jsonl";
        std::filesystem::copy_file(path, copy);
        std::filesystem::remove(path);
        std::filesystem::create_symlink(copy, path);
    }

    // An unsent action of the conversation, numbered `n`, that the journal will hold.
    ContinuationAction planned(unsigned n, std::string thread,
                               ContinuationState state = ContinuationState::pending,
                               std::optional<std::string> failureID = std::nullopt) const {
        ContinuationAction action = samples::action(std::move(thread), clock.now());
        action.id = uuid(n);
        action.state = state;
        action.failureID = std::move(failureID);
        action.date = clock.now().advanced(-static_cast<double>(1000 - n));
        return action;
    }

    // The action as submitted `secondsAgo` seconds ago and now in `state`.
    ContinuationAction submitted(unsigned n, std::string thread, ContinuationState state,
                                 double secondsAgo) const {
        ContinuationAction action = planned(n, std::move(thread), state);
        action.submittedAt = clock.now().advanced(-secondsAgo);
        return action;
    }
};

} // namespace corvane::testing
