#include "tests/engine/support/QueuedContinuationHarness.hpp"

#include "storage/routing/RoutingJournal.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

QueuedContinuationHarness::QueuedContinuationHarness()
    : queueOwner(::getuid()) {}

QueuedContinuationHarness::~QueuedContinuationHarness() {
    // The continuation engine holds the queue: it goes first.
    continuation.reset();
    queue.reset();
}

ContinuationConfiguration QueuedContinuationHarness::initial() const {
    ContinuationConfiguration configuration{.codexHome = codexHome};
    configuration.enabled = true;
    return configuration;
}

WorkQueueJournal QueuedContinuationHarness::queueJournal() const {
    return WorkQueueJournal(queueJournalPath, queueOwner, codexHome);
}

void QueuedContinuationHarness::start() {
    continuation.reset();
    queue.reset();
    routing = std::make_shared<AccountRoutingEngine>(
        io.get_executor(), RoutingJournal(folder / "account-routing-v1.json", ::getuid()), std::nullopt,
        [this] { return clock.now(); });
    queue = std::make_shared<WorkQueueEngine>(
        io.get_executor(), queueJournal(), "corvane", [this] { return clock.now(); },
        [](const ContinuationConfiguration&) { return std::string("/usr/bin/codex"); }, world.workRead(),
        [](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> { co_return WorkAllowance{}; },
        world.submit(), nullptr, routing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    continuation = std::make_unique<ContinuationEngine>(
        io.get_executor(), ContinuationJournal(paths.continuationJournal(), ::getuid(), codexHome, clock),
        paths, initial(), clock,
        ContinuationEngine::Collaborators{.scan = world.scan(),
                                          .read = world.read(),
                                          .queue = world.queue(),
                                          .workQueue = queue,
                                          .routing = routing});
    run(io, continuation->setWorkInteractive(true));
}

void QueuedContinuationHarness::cycle() {
    run(io, continuation->tick());
}

WorkerSnapshot QueuedContinuationHarness::snapshot() {
    return run(io, continuation->snapshot());
}

WorkerSnapshot QueuedContinuationHarness::command(WorkerCommand command) {
    return run(io, continuation->command(std::move(command)));
}

std::string QueuedContinuationHarness::refusal(WorkerCommand command) {
    return failureOf(io, continuation->command(std::move(command)));
}

std::string QueuedContinuationHarness::queueJournalBytes() const {
    std::ifstream file(queueJournalPath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace corvane::testing
