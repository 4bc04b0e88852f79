// What believing and recording one Cursor hook costs beside the registry save it cannot avoid.
// The registry holds 200 chat observations; the hook is an "afterAgentResponse" of one of them,
// sent by this process as Cursor's agent. Goal: recording within 1.5 times a bare CursorRegistry
// save of the same state, measured in the same run.
#include "bench/AwaitOnContext.hpp"
#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/core/Clock.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace corvane;
namespace asio = boost::asio;

// Must stay above 100: the hook in BM_RecordAfterAgentResponse names the chat with index 100,
// which has to be among those planted.
constexpr int observations = 200;
constexpr std::string_view email = "alice@example.com";

using bench::await;

// A home with Cursor's data folder and a registry of 200 observed chats of the bound account.
struct RegistryBench {
    // Runs before a benchmark's timed loop. The state is written under root, the folder the
    // backend is given, and a copy stays in saved for the bare save.
    RegistryBench() {
        std::filesystem::create_directories(scratch.path() / ".cursor");
        std::filesystem::create_directories(workspace);
        CursorRegistryState state = registry.load();
        state.authorizedAccountID = account.id;
        for (int index = 0; index < observations; ++index) {
            // The 24 fixed characters, 12 digits and terminator fill the 37 bytes; index 100 gives
            // 00000000-0000-4000-8000-000000000100.
            char conversation[37];
            std::snprintf(conversation, sizeof conversation, "00000000-0000-4000-8000-%012d", index);
            const AgentTargetIdentity identity = target(conversation);
            CursorSessionObservation session;
            session.state.thread = CodexThreadState{.id = ConversationRef::fromKey(identity.key())};
            session.state.thread.identity = identity;
            // Taken from the identity rather than from the workspace member, so both hold the same
            // spelling even where canonicalPath changes the path.
            session.state.thread.workspace = identity.workspace;
            session.state.thread.latestTurn = "gen-1";
            session.state.thread.messages = {
                {.turn = "gen-1", .text = std::string(512, 'p'), .startedAt = std::nullopt}};
            session.state.workspace = identity.workspace;
            session.state.phase = CodexWorkState::Phase::running;
            // With the 512-byte prompt this makes 2,560 bytes of text per chat, or 512,000 for the
            // 200 chats.
            session.state.finalResponse = std::string(2048, 'a');
            session.observedAt = clock->now();
            state.sessions.push_back(std::move(session));
        }
        registry.save(state);
        saved = state;
    }

    // Builds the identity from the same account, workspace and installation that the hook and the
    // backend use, so a planted chat and a hook that names it describe one conversation.
    AgentTargetIdentity target(std::string_view conversation) const {
        return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, account.id,
                                         conversation, ::getuid(), workspace.string(),
                                         installation.dataRoot().string(), installation.cli().string(),
                                         platform::canonicalPath);
    }

    // Members are initialised in declaration order and the paths, installation and registry below
    // are derived from this folder, so it must stay first.
    bench::ScratchFolder scratch;
    std::filesystem::path workspace = scratch.path() / "workspace";
    CursorInstallation installation{.home = scratch.path(),
                                    .app = scratch.path() / "Cursor.app",
                                    .userData = scratch.path() / "userData"};
    std::filesystem::path root = scratch.path() / "cursor";
    CursorRegistry registry{root / "registry.json", ::getuid(), installation.dataRoot().string()};
    // Nothing here advances this clock, so the planted observations share one time.
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(Date::fromUnixSeconds(1800000000));
    // The ID joins the team and the e-mail digest that also stand in their own fields; changing
    // one of them alone would make the account contradict itself.
    CursorAccount account{.id = "team:7:user:" + CursorAccount::digest(email),
                          .emailDigest = CursorAccount::digest(email),
                          .teamID = "7",
                          .tier = "enterprise",
                          .cliVersion = "2026.01.09",
                          .desktopVersion = "1.7.0",
                          .model = "auto"};
    CursorRegistryState saved;
};

// Cursor's agent tool, signed in to the account; it creates no chat.
class SignedInTool final : public CursorCLITool {
public:
    explicit SignedInTool(CursorAccount account)
        : account_(std::move(account)) {}
    asio::awaitable<CursorAccount> account() override { co_return account_; }
    std::optional<std::string> unavailability() const override { return std::nullopt; }
    asio::awaitable<std::string> createChat(CursorAccount, std::string) override {
        throw std::runtime_error("no chat is created here");
        // Not reached, but co_return makes this a coroutine, so the exception comes when the
        // result is awaited. Without it, the call itself would throw.
        co_return std::string();
    }

private:
    CursorAccount account_;
};

// Cursor's chat stores, empty.
class NoChats final : public CursorChatStore {
public:
    // No sessions come from here, which leaves the registry as the source of the 200 chats.
    asio::awaitable<std::vector<CodexWorkState>> sessions(CursorAccount) override {
        co_return std::vector<CodexWorkState>{};
    }
    asio::awaitable<std::optional<std::string>> selectedDesktopConversation() override {
        co_return std::nullopt;
    }
    std::set<std::string> desktopConversationIDs() const override { return {}; }
    bool isDesktopDraft(const AgentTargetIdentity&) const override { return false; }
};

// The hook has to agree with the planted data on chat, turn, e-mail and workspace, and with the
// running process on its ID and birth. The fixture and the context are declared before the
// backend, so they outlive it.
void BM_RecordAfterAgentResponse(benchmark::State& state) {
    RegistryBench bench;
    asio::io_context io;
    const CursorBackendConnections connections{.cli = std::make_shared<SignedInTool>(bench.account),
                                               .chats = std::make_shared<NoChats>()};
    CursorExecutionBackend backend(io.get_executor(), bench.installation, bench.root, connections,
                                   bench::benchFacilities(*bench.clock));
    // Done before the loop, so the cost of the refresh stays out of the measured time.
    await(io, backend.refresh(true));

    // Names the planted chat with index 100 and its latest turn, gen-1, which the registry holds
    // as still running.
    CursorHookEvent event("afterAgentResponse", "00000000-0000-4000-8000-000000000100", "gen-1");
    event.userEmail = std::string(email);
    event.workspaceRoots = std::vector<std::string>{bench.workspace.string()};
    event.text = std::string(2048, 'b');
    HookContext context;
    context.entrypoint = "cursor-cli";
    context.agentProcessID = ::getpid();
    // Looked up from the live process, so the birth key belongs to the same process ID that the
    // context and HookPeer carry.
    context.agentProcessBirth = lookupCursorProcess(::getpid())->key();
    context.agentExecutable = bench.installation.cli().string();
    // One request with one random ID serves the whole loop, so building it is not measured.
    const HookRequest request(platform::randomUuid(), Agent::cursor, HookPayload{}, context, 8, event);
    for (auto _ : state) {
        // A refused hook ends the run, since the time of a refusal would say nothing about
        // recording.
        if (!await(io, backend.record(request, HookPeer{::getpid()})))
            throw std::runtime_error("the hook was not recorded");
    }
}
BENCHMARK(BM_RecordAfterAgentResponse)->Unit(benchmark::kMillisecond);

// Uses a fixture of its own, with a separate scratch folder and no backend, so the loop times the
// save of the planted state and nothing the other benchmark has recorded.
void BM_BareRegistrySave(benchmark::State& state) {
    RegistryBench bench;
    for (auto _ : state)
        bench.registry.save(bench.saved);
}
BENCHMARK(BM_BareRegistrySave)->Unit(benchmark::kMillisecond);

} // namespace
