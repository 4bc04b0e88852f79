#pragma once

// The continuation engine with a real work queue engine attached, as an owner pairs them: both on
// real journals in a temporary folder, a real routing engine, a manual clock, and one scripted
// chat world behind the continuation engine's scan, read and queue and the queue's read and
// submit. Everything runs on one io_context that only the test's thread runs.

#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Clock.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/engine/support/ScriptedChatWorld.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class QueuedContinuationHarness {
public:
    TemporaryDirectory folder;
    const AppPaths paths{folder / "support"};
    const std::string codexHome = (folder / "codex-home").string();
    const std::filesystem::path queueJournalPath = folder / "work-queue-v1.jsonl";
    const std::filesystem::path routingJournalPath = folder / "account-routing-v1.json";
    testing::ManualClock clock{Date::fromUnixSeconds(1'800'000'000)};
    // The three engines share one journal folder and so one source of ids.
    testing::SequentialIdSource idSource{testing::firstDrawnId};
    asio::io_context io;
    ScriptedChatWorld world;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<WorkQueueEngine> queue;
    std::unique_ptr<ContinuationEngine> continuation;
    // The owner the queue's journal must belong to; another one holds the queue at its start.
    std::uint32_t queueOwner;

    QueuedContinuationHarness();
    QueuedContinuationHarness(const QueuedContinuationHarness&) = delete;
    QueuedContinuationHarness& operator=(const QueuedContinuationHarness&) = delete;
    ~QueuedContinuationHarness();

    // Builds (or rebuilds, from the journals) the three engines; the desktop is available.
    void start();

    // The configuration an empty continuation journal starts from: automatic resuming on.
    ContinuationConfiguration initial() const;

    // The journals of the three engines as they are on disk now, to start again from later.
    struct JournalCopy {
        std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> files;
    };
    JournalCopy copyJournals() const;
    // Drops the engines, puts the copied journals back (removing one that did not exist then)
    // and builds the engines again from them: a restart at the moment of the copy.
    void restartFrom(const JournalCopy& copy);

    // A queue-wide allowance reading the queue's gate accepts: the 5-hour window at 10 percent,
    // taken now, on a subscription.
    WorkAllowance freshAllowance() const;

    void cycle();
    WorkerSnapshot snapshot();
    WorkerSnapshot command(WorkerCommand command);
    // "invalid: <text>" or "unavailable: <text>", "" when the command succeeded.
    std::string refusal(WorkerCommand command);

    std::vector<ContinuationAction> actions() { return snapshot().actions; }
    WorkQueueJournal queueJournal() const;
    std::string queueJournalBytes() const;
};

} // namespace corvane::testing
