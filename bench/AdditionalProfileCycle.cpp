// The worker command runtime refreshes every five seconds, and each refresh discovers the chats of
// every additional Codex profile, checking that profile's delivery against the fingerprint of its
// codex executable. This measures one such refresh with one additional profile whose executable
// is 150 MB (the size of npm's native Codex program is about twice that), beside the same refresh
// without the additional profile. Reading and hashing the executable on every refresh would cost
// far more than the rest of it; kept while the file is unchanged, the fingerprint adds little.
// Median of 20 single refreshes each.

#include "app/worker/WorkerRuntime.hpp"
#include "bench/AwaitOnContext.hpp"
#include "bench/ScratchFolder.hpp"
#include "bench/WorkerBenchServices.hpp"
#include "domain/core/Clock.hpp"
#include "domain/json/Codec.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "tests/app/cursor/NullCursorRuntime.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

constexpr std::size_t executableBytes = 150u << 20;
const Uuid additionalID = Uuid::parse("5A1E0000-0000-4000-8000-000000000001").value();

// A profile that answers at once: its signed-in account and a few chats.
class PreparedProfile final : public CodexProfileReader {
public:
    explicit PreparedProfile(std::string account)
        : account_(std::move(account)) {
        for (int c = 0; c < 5; ++c) {
            CodexThreadState chat{
                .id = ConversationRef::fromKey("0199a1b2-c3d4-7e5f-8a9b-00000000000" + std::to_string(c))};
            chat.phase = "idle";
            scanned_.threads.push_back(std::move(chat));
        }
        scanned_.connection = "Connected to Codex service";
    }

    asio::awaitable<ContinuationScan> scan() override { co_return scanned_; }
    asio::awaitable<CodexThreadState> read(CodexConversationReference) override {
        co_return CodexThreadState{};
    }
    asio::awaitable<WorkAllowance> allowance(Date now) override {
        co_return WorkAllowance{.observedAt = now,
                                .subscription = true,
                                .windows = {},
                                .source = {},
                                .accountID = account_,
                                .accountPlan = "plus"};
    }
    asio::awaitable<CodexAccountIdentity> accountIdentity() override { co_return CodexAccountIdentity{}; }
    asio::awaitable<bool> unload(CodexConversationReference) override { co_return false; }
    asio::awaitable<void> close() override { co_return; }
    asio::awaitable<void> reconnect() override { co_return; }

private:
    std::string account_;
    ContinuationScan scanned_;
};

void writeExecutable(const std::filesystem::path& path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string block(1 << 20, '\x5a');
    for (std::size_t written = 0; written < bytes; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    file.close();
    ::chmod(path.c_str(), 0700);
}

struct World {
    bench::ScratchFolder folder;
    platform::SystemClock clock;
    asio::io_context io;
    std::shared_ptr<WorkerRuntime> runtime;

    explicit World(bool additional) {
        const std::filesystem::path home = folder.path() / "home";
        std::filesystem::create_directories(home / ".codex");
        // The configured profile's codex, found on the search path; the additional profile's own.
        writeExecutable(folder.path() / "bin" / "codex", 4096);
        ::setenv("PATH", (folder.path() / "bin").c_str(), 1);
        const std::filesystem::path big = folder.path() / "big" / "codex";
        writeExecutable(big, executableBytes);

        const AppPaths paths(home / ".local/share/Corvane");
        std::filesystem::create_directories(paths.root());
        if (additional) {
            AccountContext account{.id = additionalID,
                                   .name = "Codex · personal",
                                   .product = AgentProduct::codex,
                                   .scope = AccountScope::personal,
                                   .scopeVerified = true,
                                   .nativeAccountID = "acct-additional",
                                   .billingScope = "acct-additional:personal",
                                   .dataRoot = (folder.path() / "additional").string(),
                                   .executable = big.string(),
                                   .owner = static_cast<std::uint32_t>(::getuid()),
                                   .surfaces = {AgentExecutionSurface::desktop}};
            account.identityVerifiedAt = Date::fromUnixSeconds(static_cast<double>(::time(nullptr)));
            RoutingSnapshot planted{.accounts = {account}};
            planted.accountPolicyVersion = 1;
            std::ofstream(paths.routingJournal()) << R"({"version":2,"owner":)" << ::getuid()
                                                  << R"(,"snapshot":)" << json::encodeText(planted) << "}";
        }

        WorkerRuntime::Services services = bench::workerServices(
            io, clock, folder.path(), [home](const std::string&, const std::filesystem::path& codexHome) {
                return std::make_shared<PreparedProfile>(codexHome == home / ".codex" ? "acct-default"
                                                                                      : "acct-additional");
            });
        runtime = WorkerRuntime::create(std::make_shared<testing::NullCursorRuntime>(), std::move(services));
        bench::await(io, runtime->configure(AppSettings{}));
        // The first refresh makes the readers and registers the accounts.
        bench::await(io, runtime->refresh(false));
    }
    ~World() { bench::await(io, runtime->stop()); }

    // Whether the last refresh discovered the additional profile's chats.
    bool discoveredAdditional() {
        const WorkerSnapshot snapshot = bench::await(io, runtime->engine()->snapshot());
        const std::string prefix = "codex-context:" + additionalID.lowercaseText() + ":";
        for (const CodexThreadState& chat : snapshot.chats.value_or(std::vector<CodexThreadState>{}))
            if (chat.id.key().starts_with(prefix))
                return true;
        return false;
    }
};

void refreshes(benchmark::State& state, bool additional) {
    World world(additional);
    for (auto _ : state)
        bench::await(world.io, world.runtime->refresh(false));
    if (additional && !world.discoveredAdditional())
        state.SkipWithError("the refresh did not discover the additional profile");
}

void BM_RefreshWithA150MBAdditionalProfile(benchmark::State& state) {
    refreshes(state, true);
}
BENCHMARK(BM_RefreshWithA150MBAdditionalProfile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

void BM_RefreshWithoutAdditionalProfile(benchmark::State& state) {
    refreshes(state, false);
}
BENCHMARK(BM_RefreshWithoutAdditionalProfile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane
