// What the routing engine's journal rule costs beside the encoding it cannot avoid. A budget
// command validates the changed state, stores it (which reads the current file back first) and
// adopts it; the display snapshot summarises the accounts and evaluates the whole state. Goals,
// with 256 accounts and 5,000 metric events: a budget command within 3 times encoding the same
// snapshot to JSON alone, and a snapshot within 0.5 times that encoding.
//
// A route decision that repeats the task's latest one is not stored; with 500 stored decisions
// and 50 candidates, such a repeated decision through the engine should cost within 1.3 times the
// router's decision alone on the same input.
#include "bench/AwaitOnContext.hpp"
#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"
#include "domain/routing/AccountRouter.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/support/ManualClock.hpp"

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
#include <vector>

namespace {

using namespace corvane;
namespace fs = std::filesystem;
namespace asio = boost::asio;

constexpr int accounts = 256;
constexpr int events = 5000;

using bench::ScratchFolder;

using bench::await;

RoutingSnapshot largeState(const fs::path& folder) {
    RoutingSnapshot state{.accountPolicyVersion = 1};
    for (int n = 0; n < accounts; ++n) {
        const std::string native = "account-" + std::to_string(n);
        AccountContext context{.id = platform::randomUuid(),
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
    platform::RandomIdSource ids;
    for (int n = 0; n < events; ++n)
        state.events->push_back(RoutingMetricEvent::make(platform::randomUuid(), Date{780000000.0 + n},
                                                         static_cast<RoutingMetricEvent::Kind>(n % 5), ids));
    return state;
}

struct Fixture {
    ScratchFolder folder;
    RoutingJournal journal{folder.path() / "account-routing-v1.json", ::getuid()};
    RoutingSnapshot state = largeState(folder.path());
    asio::io_context io;
    testing::ManualClock clock{Date{790000000}};
    std::optional<AccountRoutingEngine> engine;

    Fixture() {
        journal.save(state);
        engine.emplace(io.get_executor(), journal, std::nullopt, bench::benchFacilities(clock));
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

// The repeated route decision: a state with 500 stored decisions (the last one this task's) and
// 50 eligible candidates of one project.
struct ChoiceFixture {
    static constexpr int decisions = 500;
    static constexpr int candidates = 50;
    static constexpr double now = 790000000;

    ScratchFolder folder;
    RoutingJournal journal{folder.path() / "account-routing-v1.json", ::getuid()};
    RoutingSnapshot state{.accountPolicyVersion = 1};
    ProjectRoutingPolicy project;
    WorkItem task;
    std::vector<RoutingCandidate> offered;
    asio::io_context io;
    testing::ManualClock clock{Date{now}};
    std::optional<AccountRoutingEngine> engine;

    ChoiceFixture() {
        const std::string workspace = (folder.path() / "project").string();
        project =
            ProjectRoutingPolicy{.id = platform::randomUuid(), .name = "Project", .workspace = workspace};
        state.projects = {project};
        task.id = platform::randomUuid();
        task.thread = ConversationRef::fromKey("thread-0");
        task.routing = TaskRouting{.projectID = project.id, .preferredProduct = std::nullopt};
        for (int n = 0; n < candidates; ++n) {
            const std::string native = "account-" + std::to_string(n);
            AccountContext account{.id = platform::randomUuid(),
                                   .name = "Codex " + std::to_string(n),
                                   .product = AgentProduct::codex,
                                   .scope = AccountScope::personal,
                                   .scopeVerified = true,
                                   .nativeAccountID = native,
                                   .billingScope = native + ":personal",
                                   .dataRoot = (folder.path() / ("codex-" + std::to_string(n))).string(),
                                   .executable = "/usr/local/bin/codex",
                                   .owner = ::getuid(),
                                   .surfaces = {AgentExecutionSurface::desktop}};
            account.budget = AccountBudget{true, {AllowanceCap{.durationMinutes = 300, .percent = 80}}};
            account.identityVerifiedAt = Date{now};
            state.accounts.push_back(account);
            WorkTarget target;
            target.thread = ConversationRef::fromKey("thread-" + std::to_string(n));
            target.codexHome = account.dataRoot;
            target.owner = ::getuid();
            target.workspace = workspace;
            WorkAllowance allowance{
                .observedAt = Date{now},
                .subscription = true,
                .windows = {WorkAllowanceWindow{"primary", 10.0 + n % 50, Date{now + 600 + 60 * n}, 300}},
                .source = "bench",
                .accountID = native};
            offered.push_back(RoutingCandidate{.account = std::move(account),
                                               .target = std::move(target),
                                               .allowance = std::move(allowance),
                                               .capability = AgentCapability{true, ""}});
        }
        platform::RandomIdSource ids;
        for (int n = 0; n < decisions - 1; ++n)
            state.decisions.push_back(RouteDecision::make(platform::randomUuid(), std::nullopt, std::nullopt,
                                                          Date{now}, "No eligible account and target", {},
                                                          ids));
        state.decisions.push_back(choose());
        journal.save(state);
        engine.emplace(io.get_executor(), journal, std::nullopt, bench::benchFacilities(clock));
    }

    RouteDecision choose() const {
        platform::RandomIdSource ids;
        return AccountRouter::choose(task, project, offered, state.configuration, Date{now}, std::nullopt,
                                     ids);
    }
};

void RouterChoose(benchmark::State& bench) {
    ChoiceFixture fixture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(fixture.choose());
}
BENCHMARK(RouterChoose)->Unit(benchmark::kMicrosecond);

// The caller hands the engine its candidates, as the dispatch does with the ones it built, from a
// coroutine of its own: every decision is one await of the engine, as in the dispatch.
void RepeatedChoose(benchmark::State& bench) {
    ChoiceFixture fixture;
    const std::int64_t revision = await(fixture.io, fixture.engine->revision());
    await(fixture.io, [](benchmark::State& state, ChoiceFixture& choice) -> asio::awaitable<void> {
        for (auto _ : state)
            benchmark::DoNotOptimize(co_await choice.engine->choose(choice.task, choice.offered));
    }(bench, fixture));
    if (await(fixture.io, fixture.engine->revision()) != revision)
        bench.SkipWithError("a repeated decision was stored");
}
BENCHMARK(RepeatedChoose)->Unit(benchmark::kMicrosecond);

} // namespace
