/*
 * Builds the routing, work queue and continuation engines over journal files and drives them one
 * operation at a time on the harness's own io_context. start() must come before cycle(),
 * snapshot(), command() or refusal(), which go through the continuation engine it creates. The
 * clock, ids and chat world outlive a rebuild, so a restart replaces only the engines and, through
 * restartFrom(), the files they read.
 */
#include "tests/engine/support/QueuedContinuationHarness.hpp"

#include "storage/routing/RoutingJournal.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/support/CodexWorkStandIns.hpp"
#include "tests/engine/support/EngineCommand.hpp"
#include "tests/support/Borrowed.hpp"
#include "tests/support/BorrowedFacilities.hpp"

#include <filesystem>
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
    // The other two journals take the current user, so changing queueOwner before start() affects
    // the queue alone.
    return WorkQueueJournal(queueJournalPath, queueOwner, codexHome);
}

void QueuedContinuationHarness::start() {
    continuation.reset();
    queue.reset();
    const EngineFacilities facilities = borrowedFacilities(clock, idSource);
    routing = std::make_shared<AccountRoutingEngine>(
        io.get_executor(), RoutingJournal(routingJournalPath, ::getuid()), std::nullopt, facilities);
    // The profile calls freshAllowance() for each reading, so an allowance carries the manual
    // clock's time at that moment, not the time of start().
    queue =
        std::make_shared<WorkQueueEngine>(io.get_executor(), queueJournal(), "corvane", facilities,
                                          WorkQueuePorts{.codexChats = world.workChats(),
                                                         .codexProfile = std::make_shared<FixedCodexProfile>(
                                                             [this] { return freshAllowance(); }),
                                                         .routing = routing});
    continuation = std::make_unique<ContinuationEngine>(
        io.get_executor(), ContinuationJournal(paths.continuationJournal(), ::getuid(), codexHome, clock),
        paths, initial(), facilities,
        ContinuationPorts{
            .chats = borrowed<ContinuationChats>(world), .workQueue = queue, .routing = routing});
    run(io, continuation->setWorkInteractive(true));
}

WorkAllowance QueuedContinuationHarness::freshAllowance() const {
    // The window lasts 300 minutes and resets 3600 seconds from now, so each reading stands 4
    // hours into it.
    return WorkAllowance{
        .observedAt = clock.now(),
        .subscription = true,
        .windows = {WorkAllowanceWindow{
            .name = "5h", .usedPercent = 10, .resetsAt = clock.now().advanced(3600), .durationMinutes = 300}},
        .source = "test"};
}

QueuedContinuationHarness::JournalCopy QueuedContinuationHarness::copyJournals() const {
    JournalCopy copy;
    for (const std::filesystem::path& path :
         {queueJournalPath, routingJournalPath, paths.continuationJournal()}) {
        if (!std::filesystem::exists(path)) {
            // nullopt marks a missing file; an existing empty one is kept as an empty string, so
            // restartFrom() can tell them apart.
            copy.files.emplace_back(path, std::nullopt);
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        copy.files.emplace_back(path, content.str());
    }
    return copy;
}

void QueuedContinuationHarness::restartFrom(const JournalCopy& copy) {
    // The engines go before the files change, so none of them still holds a journal that is being
    // replaced.
    continuation.reset();
    queue.reset();
    routing.reset();
    for (const auto& [path, content] : copy.files) {
        std::filesystem::remove(path);
        if (!content)
            continue;
        // The stream is a temporary that closes at the end of this statement, so the content is
        // written out before the permissions are set.
        std::ofstream(path, std::ios::binary) << *content;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }
    start();
}

void QueuedContinuationHarness::cycle() {
    run(io, continuation->tick());
}

WorkerSnapshot QueuedContinuationHarness::snapshot() {
    return run(io, continuation->snapshot());
}

WorkerSnapshot QueuedContinuationHarness::command(WorkerCommand command) {
    return run(io, engineCommand(*continuation, std::move(command)));
}

std::string QueuedContinuationHarness::refusal(WorkerCommand command) {
    // engineCommand() is an ordinary function, not a coroutine: its logic_error for a command the
    // engine does not perform leaves this method before failureOf() starts, and is not returned as
    // text.
    return failureOf(io, engineCommand(*continuation, std::move(command)));
}

// A missing journal gives an empty string, just as an empty one does.
std::string QueuedContinuationHarness::queueJournalBytes() const {
    std::ifstream file(queueJournalPath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace corvane::testing
