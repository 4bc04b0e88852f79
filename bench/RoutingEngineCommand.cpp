// What the routing engine's journal rule costs beside the encoding it cannot avoid. A budget
// command validates the changed state, stores it (which reads the current file back first) and
// adopts it; the display snapshot summarises the accounts and evaluates the whole state. Goals,
// with 256 accounts and 5,000 metric events: a budget command within 3 times encoding the same
// snapshot to JSON alone, and a snapshot within 0.5 times that encoding.
#include "bench/ScratchFolder.hpp"
#include "domain/json/Codec.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using namespace corvane;
namespace fs = std::filesystem;
namespace asio = boost::asio;

constexpr int accounts = 256;
constexpr int events = 5000;

using bench::ScratchFolder;

// Runs one engine operation to its end on the calling thread.
template <class T>
T await(asio::io_context& io, asio::awaitable<T> operation) {
    std::optional<T> result;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error, T value) {
        failure = error;
        result = std::move(value);
    });
    io.restart();
    io.run();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

void await(asio::io_context& io, asio::awaitable<void> operation) {
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error) { failure = error; });
    io.restart();
    io.run();
    if (failure)
        std::rethrow_exception(failure);
}

RoutingSnapshot largeState(const fs::path& folder) {
    RoutingSnapshot state{.accountPolicyVersion = 1};
    for (int n = 0; n < accounts; ++n) {
        const std::string native = "account-" + std::to_string(n);
        AccountContext context{.id = Uuid::random(),
                               .name = "Codex · personal " + std::to_string(n),
                               .product = AgentProduct::codex,
                               .scope = AccountScope::personal,
                               .scopeVerified = true,
                               .nativeAccountID = native,
                               .billingScope = native + ":personal",
                               .dataRoot = (folder / ("codex-" + std::to_string(n))).string(),
                               .executable = "/usr/local/bin/codex",
                               .owner = ::getuid(),
                               .surfaces = {AgentExecutionSurface::desktop}};
        context.budget = AccountBudget{true, {AllowanceCap{.durationMinutes = 300, .percent = 80}}};
        context.identityVerifiedAt = Date{780000000.0 + n};
        state.accounts.push_back(std::move(context));
    }
    state.events.emplace();
    for (int n = 0; n < events; ++n)
        state.events->push_back(RoutingMetricEvent::make(Uuid::random(), Date{780000000.0 + n},
                                                         static_cast<RoutingMetricEvent::Kind>(n % 5)));
    return state;
}

struct Fixture {
    ScratchFolder folder;
    RoutingJournal journal{folder.path() / "account-routing-v1.json", ::getuid()};
    RoutingSnapshot state = largeState(folder.path());
    asio::io_context io;
    std::optional<AccountRoutingEngine> engine;

    Fixture() {
        journal.save(state);
        engine.emplace(io.get_executor(), journal, std::nullopt, [] { return Date{790000000}; });
    }
};

void EncodeSnapshot(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(json::encodeText(fixture.state));
}
BENCHMARK(EncodeSnapshot)->Unit(benchmark::kMillisecond);

void BudgetCommand(benchmark::State& bench) {
    Fixture fixture;
    const Uuid id = fixture.state.accounts[0].id;
    AccountBudget current = fixture.state.accounts[0].budget;
    AccountBudget other{true, {AllowanceCap{.durationMinutes = 300, .percent = 70}}};
    for (auto _ : bench) {
        await(fixture.io, fixture.engine->command(routingCommand::Budget{id, other, current}));
        std::swap(current, other);
    }
}
BENCHMARK(BudgetCommand)->Unit(benchmark::kMillisecond);

void DisplaySnapshot(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(await(fixture.io, fixture.engine->snapshot()));
}
BENCHMARK(DisplaySnapshot)->Unit(benchmark::kMillisecond);

// The parts of a command's store, to show where its time goes: the validation (run by the engine
// before the store and by the journal again), the read-back of the current file that every save
// makes first, and a whole save.
void JournalValidate(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench)
        fixture.journal.validate(fixture.state);
}
BENCHMARK(JournalValidate)->Unit(benchmark::kMillisecond);

void JournalLoad(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(fixture.journal.load());
}
BENCHMARK(JournalLoad)->Unit(benchmark::kMillisecond);

void JournalSave(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench)
        fixture.journal.save(fixture.state);
}
BENCHMARK(JournalSave)->Unit(benchmark::kMillisecond);

} // namespace
