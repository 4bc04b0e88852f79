// What the Codex side of one worker cycle costs while the Codex tool's daemon runs: the state
// reader's scan of the desktop conversations (every cycle) and its account read, each through the
// daemon of a temporary Codex home, with the reader kept from cycle to cycle as the worker keeps
// it. The daemon is the real one, from the agents the set-up installs (scripts/install-deps
// --agents build/agents), or the program CORVANE_CODEX names; its model provider is a port on
// 127.0.0.1 where nothing listens. Reported as the median of 20 cycles.

#include "bench/AwaitOnContext.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/core/Clock.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "platform/SystemClock.hpp"
#include "tests/networking/codex/RealCodexDaemon.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

fs::path codexProgram() {
    if (const char* named = std::getenv("CORVANE_CODEX"))
        return named;
    return fs::path(CORVANE_AGENTS_DIR) / "codex/node_modules/.bin/codex";
}

// The daemon and a reader of its home, made once for every repetition and kept, as the worker
// keeps its reader from cycle to cycle.
struct World {
    bench::ScratchFolder folder;
    testing::RealCodexDaemon daemon{codexProgram(), folder.path()};
    platform::SystemClock clock;
    boost::asio::io_context io;
    CodexStateReader reader{io.get_executor(), codexProgram().string(), daemon.codexHome(), clock};

    ~World() { bench::await(io, reader.close()); }
};

World& world() {
    static World instance;
    return instance;
}

template <class Cycle>
void daemonCycles(benchmark::State& state, Cycle cycle) {
    World* made = nullptr;
    try {
        made = &world();
    } catch (const std::exception& failure) {
        // No Codex tool to run (the set-up could not install it, or CORVANE_CODEX names none):
        // this benchmark fails with the reason, and the others still run.
        state.SkipWithError((std::string("the Codex daemon could not be run: ") + failure.what()).c_str());
        return;
    }
    World& shared = *made;
    if (shared.daemon.started().status != 0) {
        state.SkipWithError(
            ("the Codex daemon did not start: " + shared.daemon.started().standardError).c_str());
        return;
    }
    for (auto _ : state)
        cycle(shared.io, shared.reader, shared.clock);
}

void BM_CodexDaemonScan(benchmark::State& state) {
    std::string connection;
    daemonCycles(state, [&connection](boost::asio::io_context& io, CodexStateReader& reader, const Clock&) {
        connection = bench::await(io, reader.scan())->connection;
    });
    state.SetLabel(connection);
}

void BM_CodexDaemonAllowance(benchmark::State& state) {
    std::string outcome;
    daemonCycles(state,
                 [&outcome](boost::asio::io_context& io, CodexStateReader& reader, const Clock& clock) {
                     try {
                         bench::await(io, reader.allowance(clock.now()));
                         outcome = "allowance";
                     } catch (const std::exception& failure) {
                         // A home without a sign-in has none; the answer is what counts.
                         outcome = failure.what();
                     }
                 });
    state.SetLabel(outcome);
}

BENCHMARK(BM_CodexDaemonScan)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexDaemonAllowance)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
