// The worker command runtime refreshes every five seconds for the life of the program. This
// measures one refresh of an idle runtime (no Codex installed, no accounts, nothing planned) in a
// temporary home, beside a baseline that runs the continuation engine's cycle alone, which every
// refresh ends with. The refresh should take at most three times the baseline's time.

#include "app/worker/WorkerRuntime.hpp"
#include "bench/AwaitOnContext.hpp"
#include "bench/ScratchFolder.hpp"
#include "bench/WorkerBenchServices.hpp"
#include "domain/core/Clock.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "platform/SystemClock.hpp"
#include "tests/app/cursor/NullCursorRuntime.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>

namespace corvane {
namespace {

struct World {
    bench::ScratchFolder folder;
    platform::SystemClock clock;
    asio::io_context io;
    std::shared_ptr<WorkerRuntime> runtime;

    World() {
        WorkerRuntime::Services services = bench::workerServices(
            io, clock, folder.path(),
            codexStateReaders(io.get_executor(),
                              std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &clock)));
        runtime = WorkerRuntime::create(std::make_shared<testing::NullCursorRuntime>(), std::move(services));
        bench::await(io, runtime->configure(AppSettings{}));
        // The first refresh makes the readers and takes the recovery request.
        bench::await(io, runtime->refresh(false));
    }
    ~World() { bench::await(io, runtime->stop()); }
};

void BM_WorkerRefresh(benchmark::State& state) {
    World world;
    for (auto _ : state)
        bench::await(world.io, world.runtime->refresh(false));
}
BENCHMARK(BM_WorkerRefresh)->Unit(benchmark::kMicrosecond);

void BM_ContinuationTickAlone(benchmark::State& state) {
    World world;
    const std::shared_ptr<ContinuationEngine> engine = world.runtime->engine();
    for (auto _ : state)
        bench::await(world.io, engine->tick());
}
BENCHMARK(BM_ContinuationTickAlone)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane
