// Every continuation cycle discovers the Codex desktop chats through the Codex backend, which stamps
// each chat of the configured profile with the account that owns it. This measures a discovery
// of 2,000 chats against 50 routing accounts (25 of one native binding on the configured Codex
// home, verified at different times, and 25 disabled accounts on homes of their own), beside a
// baseline that awaits the same profile's scan alone. The discovery should take at most twice the
// baseline's time.

#include "app/worker/CodexBackendDesktop.hpp"
#include "bench/AwaitOnContext.hpp"
#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/core/Clock.hpp"
#include "domain/json/Codec.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

// Builds one shared world holding a prepared scan, a planted routing journal and a backend pool
// over them, and times two ways of getting the chats out of it. The discover benchmark goes
// through the pool, whose reader factory hands back the one prepared profile. The scanAlone
// benchmark awaits that same profile directly, so the copy of the prepared scan is a cost common
// to both. The journal has to be on disk before the routing engine is made, and the engine has to
// exist before the pool that is given it.
constexpr int chatCount = 2000;
constexpr int accountCount = 50;
const Date now = Date::fromUnixSeconds(1757080800);

// Pads n with zeros to the twelve digits of a UUID's last group: 7 gives the prefix followed by
// 000000000007. The counters passed here are non-negative ints of at most ten digits, so the pad
// length cannot wrap below zero.
std::string numbered(const std::string& prefix, int n) {
    const std::string digits = std::to_string(n);
    return prefix + std::string(12 - digits.size(), '0') + digits;
}

// A profile whose scan is the prepared one.
class PreparedProfile final : public CodexProfileReader {
public:
    // Copies the member and leaves it intact, because later iterations of both benchmarks read the
    // same scan again.
    asio::awaitable<ContinuationScan> scan() override { co_return scanned; }
    asio::awaitable<CodexThreadState> read(CodexConversationReference) override {
        co_return CodexThreadState{};
    }
    asio::awaitable<WorkAllowance> allowance(Date) override { co_return WorkAllowance{}; }
    asio::awaitable<CodexAccountIdentity> accountIdentity() override { co_return CodexAccountIdentity{}; }
    asio::awaitable<bool> unload(CodexConversationReference) override { co_return false; }
    asio::awaitable<void> close() override { co_return; }
    asio::awaitable<void> reconnect() override { co_return; }

    ContinuationScan scanned;
};

// Members are initialised in this order and destroyed in reverse. The folder comes first because
// both paths are built from it, and io precedes the routing engine and the pool, which are given
// its executor and so have to go before it does.
struct World {
    bench::ScratchFolder folder;
    testing::ManualClock clock{now};
    asio::io_context io;
    std::string home = (folder.path() / "codex").string();
    std::string executable = (folder.path() / "bin" / "codex").string();
    std::shared_ptr<PreparedProfile> profile = std::make_shared<PreparedProfile>();
    std::shared_ptr<AccountRoutingEngine> routing;
    std::unique_ptr<CodexExecutionBackend> pool;

    World() {
        std::filesystem::create_directories(folder.path() / "bin");
        // The temporary stream closes at the end of this statement, so the stub is complete on
        // disk when chmod makes it executable for its owner alone.
        std::ofstream(executable) << "#!/bin/sh\n";
        ::chmod(executable.c_str(), 0700);
        for (int c = 0; c < chatCount; ++c) {
            CodexThreadState chat{.id = ConversationRef::fromKey(numbered("0199a1b2-c3d4-7e5f-8a9b-", c))};
            chat.name = "Chat " + std::to_string(c);
            // The chats share forty workspaces, fifty chats to each: chats 0, 40 and 80 all get
            // project-0.
            chat.workspace = "/home/sam/src/project-" + std::to_string(c % 40);
            chat.phase = "idle";
            chat.latestTurn = "turn-" + std::to_string(c);
            chat.messages = {CodexObservedMessage{"turn-" + std::to_string(c), "Refactor the parser", now}};
            profile->scanned.threads.push_back(std::move(chat));
        }
        profile->scanned.connection = "Connected to Codex service";

        RoutingSnapshot planted;
        planted.accountPolicyVersion = 1;
        // The accounts share one native account ID and billing scope; parity decides the home and
        // the enabled flag. Account 4 has the configured home and is enabled, while account 5 has
        // that path with -5 appended and is disabled.
        for (int a = 0; a < accountCount; ++a) {
            AccountContext account{.id = Uuid::parse(numbered("5a1e0000-0000-4000-8000-", a)).value(),
                                   .name = "Account " + std::to_string(a),
                                   .product = AgentProduct::codex,
                                   .scope = AccountScope::personal,
                                   .scopeVerified = true,
                                   .nativeAccountID = "acct-1",
                                   .billingScope = "acct-1:personal",
                                   .dataRoot = a % 2 == 0 ? home : home + "-" + std::to_string(a),
                                   .executable = executable,
                                   .owner = static_cast<std::uint32_t>(::getuid()),
                                   .surfaces = {AgentExecutionSurface::desktop}};
            account.enabled = a % 2 == 0;
            // Verification times fall as a grows: account 0 is verified at now itself, and account
            // 48 is the enabled one verified longest ago.
            account.identityVerifiedAt = now.advanced(-a);
            planted.accounts.push_back(std::move(account));
        }
        const std::filesystem::path journal = folder.path() / "account-routing-v1.json";
        // Writes the envelope by hand around the encoded snapshot, with the same user ID as owner
        // that the RoutingJournal below is given. The stream closes with the statement, so nothing
        // is still buffered when the engine is made.
        std::ofstream(journal) << R"({"version":2,"owner":)" << ::getuid() << R"(,"snapshot":)"
                               << json::encodeText(planted) << "}";
        routing =
            std::make_shared<AccountRoutingEngine>(io.get_executor(), RoutingJournal(journal, ::getuid()),
                                                   std::nullopt, bench::benchFacilities(clock));
        // The reader factory ignores the executable and home it is asked for and returns the
        // prepared profile. It captures this, so the World must stay at one address while the pool
        // lives. The executors are all io's, so work posted to the blocking one runs on the same
        // context as the rest.
        pool = std::make_unique<CodexExecutionBackend>(
            io.get_executor(),
            CodexExecutionBackend::Services{
                .makeReader = [this](const std::string&, const std::filesystem::path&) { return profile; },
                .routing = routing,
                .desktop = std::make_shared<CodexBackendDesktop>(
                    CodexDesktop{.workspace = std::make_shared<platform::SystemWorkspace>(),
                                 .session = std::make_shared<platform::UnmanagedDesktopSession>(),
                                 .idle = nullptr,
                                 .userHome = folder.path(),
                                 .codexHome = folder.path() / ".codex"},
                    io.get_executor(), io.get_executor()),
                .blocking = io.get_executor(),
                .facilities = bench::benchFacilities(clock)});
    }

    // Uses the same home string as the data root of the even accounts, so the configured profile
    // is the one they are bound to.
    ContinuationConfiguration configuration() const {
        ContinuationConfiguration configured{.executable = executable, .codexHome = home};
        configured.enabled = true;
        return configured;
    }
};

World& world() {
    // Made at the first call, which both benchmarks place before their timed loop, and reused by
    // later runs, so the set-up is not timed.
    static World made;
    return made;
}

void discover(benchmark::State& state) {
    World& made = world();
    const ContinuationConfiguration configuration = made.configuration();
    std::size_t stamped = 0;
    for (auto _ : state) {
        const ContinuationScan scan = bench::await(made.io, made.pool->discoverScan(configuration));
        stamped = scan.threads.size();
        benchmark::DoNotOptimize(scan);
    }
    if (stamped != chatCount)
        state.SkipWithError("the discovery did not return every chat");
}
BENCHMARK(discover)->Unit(benchmark::kMicrosecond);

void scanAlone(benchmark::State& state) {
    World& made = world();
    for (auto _ : state) {
        // The scan is destroyed at the end of each pass, as in discover, so both timings include
        // freeing the chats.
        const ContinuationScan scan = bench::await(made.io, made.profile->scan());
        benchmark::DoNotOptimize(scan);
    }
}
BENCHMARK(scanAlone)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane
