// One pass of the Cursor desktop approval source over a window of about 40,000 elements with 50
// requests pending, next to a bare match of the same window and requests: what the source adds
// to the matcher (expiry, the report to the approval engine, capture keys and the status line)
// should stay small. Run both in the same run and compare; the goal is a pass within 1.3 times
// the match.

#include "bench/BenchFacilities.hpp"
#include "bench/CursorDesktopWindowSample.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;

// The ready Run card's request, the edit prompt's request and 48 other shell requests of the same
// conversation.
std::vector<CursorPendingDesktopCommand> fiftyRequests() {
    std::vector<CursorPendingDesktopCommand> requests = bench::pending();
    const CursorPendingDesktopCommand model = requests.front();
    for (int number = 0; requests.size() < 50; ++number) {
        CursorPendingDesktopCommand other = model;
        other.requestID = platform::randomUuid();
        other.command = "make test-" + std::to_string(number);
        requests.push_back(other);
    }
    return requests;
}

CursorDesktopScan reading() {
    std::int64_t nodes = 0;
    std::vector<CursorAXNode> windows = bench::window(nodes);
    return CursorDesktopScan{.windows = std::move(windows),
                             .selectedConversation = std::string(bench::conversation),
                             .cursorVersion = "3.30.8",
                             .complete = true,
                             .nodeCount = nodes,
                             .elapsed = 0.4};
}

// Hands out readings that the benchmark prepared outside the timed part.
class PreparedSurface final : public CursorDesktopApprovalSurface {
public:
    asio::awaitable<CursorDesktopScan> scan() override { co_return std::move(next); }
    asio::awaitable<CursorRunPress> pressRun(CursorPendingDesktopCommand) override {
        co_return cursorRunPress::NotShowing{};
    }
    CursorDesktopScan next;
};

void runToEnd(asio::io_context& io, asio::awaitable<void> operation) {
    asio::co_spawn(io, std::move(operation), asio::detached);
    io.restart();
    io.run();
}

void bareMatch(benchmark::State& state) {
    const CursorDesktopScan scan = reading();
    const std::vector<CursorPendingDesktopCommand> requests = fiftyRequests();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CursorDesktopApprovalMatcher::match(scan.windows, scan.complete,
                                                                     scan.selectedConversation, requests));
    }
}
BENCHMARK(bareMatch)->Unit(benchmark::kMillisecond);

void scanPass(benchmark::State& state) {
    const bench::ScratchFolder folder;
    asio::io_context io;
    const testing::ManualClock clock{Date{1}};
    const EngineFacilities facilities = bench::benchFacilities(clock);
    const auto engine = ApprovalEngine::create(
        io.get_executor(), {.countdown = 5, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
        facilities);
    const auto surface = std::make_shared<PreparedSurface>();
    const auto source = CursorDesktopApprovalSource::create(
        io.get_executor(), engine, surface, CursorDesktopApprovalStore(folder.path() / "cursor"),
        std::chrono::seconds(1), facilities,
        [](CursorPendingDesktopCommand) -> asio::awaitable<bool> { co_return true; },
        [](const CursorPendingDesktopCommand&) { return true; });
    for (const CursorPendingDesktopCommand& request : fiftyRequests())
        runToEnd(io, source->registerRequest(request));
    const CursorDesktopScan scan = reading();
    // The first pass writes the captures; the passes measured find them known.
    surface->next = scan;
    runToEnd(io, source->scanOnce());
    for (auto _ : state) {
        state.PauseTiming();
        surface->next = scan;
        state.ResumeTiming();
        runToEnd(io, source->scanOnce());
    }
}
BENCHMARK(scanPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
