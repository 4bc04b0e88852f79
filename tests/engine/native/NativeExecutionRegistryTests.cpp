// The native execution registry over the two real command-line adapters (with the fake tools) and
// a scripted adapter of another product: resolution of thread texts, what only command-line
// adapters answer, and the operations that skip a failing adapter.
#include "domain/core/DataFault.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::nativeExecutionRegistryTests {
namespace {

using testing::run;
using testing::uuid;
using Phase = CodexWorkState::Phase;

// An adapter of a product without command-line tool, answering what the test sets.
class ScriptedAdapter final : public NativeAgentAdapter {
public:
    AgentProduct product() const override { return AgentProduct::chatGPTChat; }
    asio::awaitable<std::vector<AccountContext>> accounts() override {
        // The flag is read when the call is awaited, not when the registry is built, so a test can
        // make a running adapter fail.
        if (failAccounts)
            throw Refusal::unavailable("No conversation port");
        co_return servedAccounts;
    }
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext) override {
        co_return capabilitiesAnswer;
    }
    // There is no co_return here, so this is an ordinary function that throws at the call itself
    // and not when the result is awaited. The creation and delivery methods below behave the same
    // way.
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext) override {
        throw Refusal::unavailable("No usage");
    }
    asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext) override {
        co_return std::vector<CodexWorkState>{state};
    }
    asio::awaitable<WorkTarget> createSession(AccountContext, std::string, AgentExecutionSurface,
                                              Uuid) override {
        throw Refusal::unavailable("No creation");
    }
    asio::awaitable<CodexWorkState> observe(WorkTarget, AccountContext) override { co_return state; }
    // Echoes the thread and leaves the other fields at their defaults, so a caller learns nothing
    // about a workspace or an account from it.
    asio::awaitable<WorkTarget> target(ConversationRef thread, AccountContext) override {
        WorkTarget answered;
        answered.thread = thread;
        co_return answered;
    }
    asio::awaitable<void> deliver(WorkTarget, AccountContext, std::string, Uuid) override {
        throw Refusal::unavailable("No delivery");
    }
    asio::awaitable<void> setPaused(bool) override { co_return; }
    asio::awaitable<void> shutdown() override { co_return; }

    bool failAccounts = false;
    std::vector<AccountContext> servedAccounts;
    NativeAgentCapabilities capabilitiesAnswer;
    // Served by both sessions() and observe(), so one assignment changes what discovery and
    // observation see.
    CodexWorkState state;
};

class NativeExecutionRegistryTest : public testing::NativeCLIAdapterFixture {
public:
    const AccountContext codexAccount = cliAccount(AgentProduct::codex, 1);
    const AccountContext claudeAccount = cliAccount(AgentProduct::claudeCode, 2);
    // Built in place by a lambda because the member is const, and the product has to be changed
    // after account(3) has made the context.
    const AccountContext chatAccount = [this] {
        AccountContext context = account(3);
        context.product = AgentProduct::chatGPTChat;
        return context;
    }();
    std::shared_ptr<NativeCLIAdapter> codex;
    std::shared_ptr<NativeCLIAdapter> claude;
    // Exists before the registry does and is shared with it, so answers set after startRegistry()
    // still take effect.
    std::shared_ptr<ScriptedAdapter> chat = std::make_shared<ScriptedAdapter>();
    std::unique_ptr<NativeExecutionRegistry> registry;

    // The order matters: all three accounts are planted before the engine starts, the adapters
    // need the engine, and the registry takes the finished adapters.
    void startRegistry() {
        plant(RoutingSnapshot{.accounts = {codexAccount, claudeAccount, chatAccount}});
        start();
        for (const AgentProduct product : {AgentProduct::codex, AgentProduct::claudeCode}) {
            auto made = std::make_shared<NativeCLIAdapter>(io.get_executor(), product, engine, root(product),
                                                           NativeCLIAdapter::Checks{.usage = usageReader()},
                                                           adapterFacilities());
            // A new adapter starts out paused; without this the deliveries and qualifications of
            // the tests would meet a closed gate.
            run(io, made->setPaused(false));
            (product == AgentProduct::codex ? codex : claude) = made;
        }
        // The first list resolves threads of every product. The second holds the same two
        // command-line adapters again, for what only they can answer, and leaves `chat` out.
        registry = std::make_unique<NativeExecutionRegistry>(
            io.get_executor(), *engine, std::vector<std::shared_ptr<NativeAgentAdapter>>{codex, claude, chat},
            std::vector<std::shared_ptr<NativeCLIAdapter>>{codex, claude});
    }

    // Only composes a key; no session has to exist under it. That lets the tests name threads that
    // cannot be resolved.
    static std::string key(AgentProduct product, const AccountContext& account, unsigned reservation = 40) {
        const AgentExecutionSurface surface = product == AgentProduct::chatGPTChat
                                                  ? AgentExecutionSurface::desktop
                                                  : AgentExecutionSurface::cli;
        return NativeSessionReference{product, surface, account.id, uuid(reservation)}.key();
    }

    // The session a native session key names.
    static NativeSessionReference sessionOf(const std::string& key) {
        // Dereferences without a check, so the text must be the key of a native session and not a
        // plain thread identifier.
        return *ConversationRef::fromKey(key).nativeSession();
    }

    // A started Claude Code run 50 of a session reserved through the registry.
    WorkTarget startClaudeRun() {
        // The session has to be reserved before anything can be delivered to it. Number 40 names
        // the reservation and 50 the run, whose folder the tests look up later.
        const WorkTarget target = run(io, registry->prepare(claudeAccount.id, workspace, uuid(40)));
        run(io, registry->deliver(*target.thread.nativeSession(), "Work.", uuid(50)));
        return target;
    }
};

TEST_F(NativeExecutionRegistryTest, AThreadResolvesOnlyToAnAdapterAndAnAccountOfItsProduct) {
    startRegistry();
    const struct {
        const char* name;
        std::string thread;
    } cases[] = {
        {"a product without adapter", key(AgentProduct::chatGPTWork, codexAccount)},
        {"an account of another product", key(AgentProduct::claudeCode, codexAccount)},
        {"an account the routing engine does not know", key(AgentProduct::codex, account(9))},
    };
    // Both a lookup and a delivery are tried, since each has to resolve the thread before it does
    // anything else.
    for (const auto& resolution : cases) {
        EXPECT_EQ(refusalOf(registry->target(sessionOf(resolution.thread))),
                  "unavailable: Native account/adapter is unavailable")
            << resolution.name;
        EXPECT_EQ(refusalOf(registry->deliver(sessionOf(resolution.thread), "Work.", uuid(50))),
                  "unavailable: Native account/adapter is unavailable")
            << resolution.name;
    }
    // prepare() gets an account identifier and no thread, so an unknown account fails in its own
    // lookup, with a different text.
    EXPECT_EQ(refusalOf(registry->prepare(account(9).id, workspace, uuid(40))),
              "unavailable: No native adapter for this account");
    // This account is known and has an adapter, but not a command-line one, which is what
    // qualification requires.
    EXPECT_EQ(refusalOf(registry->qualify(chatAccount.id, workspace)),
              "unavailable: Native CLI qualification unavailable");
    // A thread of the wrong kind is reported as a DataFault, not as a Refusal, so the exception's
    // type is checked instead of its text.
    EXPECT_THROW(
        run(io, registry->confirmStopped(sessionOf(key(AgentProduct::chatGPTChat, chatAccount)), uuid(50))),
        DataFault);
}

TEST_F(NativeExecutionRegistryTest, AnotherAdapterAnswersThroughItsCapabilitiesAndObservation) {
    startRegistry();
    const std::string thread = key(AgentProduct::chatGPTChat, chatAccount);
    // Usage is qualified while delivery is not, so the answer shows which of them decides:
    // readiness returns the delivery capability as long as that is unqualified.
    chat->capabilitiesAnswer.usage = AgentCapability{true, "Usage qualified"};
    chat->capabilitiesAnswer.delivery =
        AgentCapability{false, "Ordinary ChatGPT native delivery is unqualified"};
    EXPECT_EQ(run(io, registry->readiness(sessionOf(thread))),
              (AgentCapability{false, "Ordinary ChatGPT native delivery is unqualified"}));
    // Only the flag changes, and the delivery text stays. The answer nevertheless becomes "Usage
    // qualified", because the usage capability is returned once delivery is qualified.
    chat->capabilitiesAnswer.delivery.qualified = true;
    EXPECT_EQ(run(io, registry->readiness(sessionOf(thread))), (AgentCapability{true, "Usage qualified"}));

    // The inner thread state carries just an identifier. The phase and final response checked
    // below therefore have to be copied into it by the registry, from the surrounding work state.
    chat->state = CodexWorkState{.thread = CodexThreadState{.id = ConversationRef::fromKey(thread)},
                                 .workspace = std::nullopt,
                                 .phase = Phase::interrupted,
                                 .finalResponse = "Stopped."};
    const CodexWorkState observed = run(io, registry->observe(sessionOf(thread)));
    EXPECT_EQ(observed.thread.phase, "interrupted");
    EXPECT_EQ(observed.thread.finalResponse, "Stopped.");
}

TEST_F(NativeExecutionRegistryTest, AQualificationHoldOfOneProductBlocksQualifyingAnyAccount) {
    script(claudeOpening(), "");
    startRegistry();
    const WorkTarget target = startClaudeRun();
    // Turns an ordinary run into a qualification by writing a nonce into its stored record, which
    // avoids a real qualification. The read is dereferenced, so the run must have been started
    // first.
    const OwnedSnapshotFile<NativeRunRecord> file(runFolder(AgentProduct::claudeCode, uuid(50)) /
                                                  "launch.json");
    NativeRunRecord record = *file.read();
    record.qualificationNonce = "CORVANE-NATIVE-X";
    file.write(record);

    ASSERT_EQ(run(io, registry->qualificationHolds()).size(), 1u);
    // The hold belongs to a Claude Code run, yet Codex is asked: one open check blocks
    // qualification for every product.
    EXPECT_EQ(refusalOf(registry->qualify(codexAccount.id, workspace)),
              "unavailable: A native check is still running or needs stopped-run review");
    // The refusal must come before any preparation, so not even the folder for qualifications may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(root(AgentProduct::codex) / "qualifications"));

    // The process has to end before its stop is confirmed; confirming then releases the hold.
    finish(*record.processID);
    run(io, registry->confirmStopped(*target.thread.nativeSession(), uuid(50)));
    EXPECT_TRUE(run(io, registry->qualificationHolds()).empty());
}

TEST_F(NativeExecutionRegistryTest, DiscoveryAndReportsSkipAFailingAdapter) {
    script(claudeOpening(), claudeResult("Done."));
    startRegistry();
    const WorkTarget target = startClaudeRun();
    finish(*runRecord(AgentProduct::claudeCode, uuid(50))->processID);
    WorkReport report;
    // Run and thread match the started run, and the report is written into that run's own folder,
    // where the adapter looks for it.
    report.taskID = uuid(60);
    report.runID = uuid(50);
    report.thread = target.thread;
    report.sequence = 1;
    std::ofstream(runFolder(AgentProduct::claudeCode, uuid(50)) / "pending-report.json")
        << json::encodeText(report);

    // The Codex adapter's one session has a run record it cannot read.
    std::filesystem::remove(release);
    const WorkTarget codexTarget = run(io, registry->prepare(codexAccount.id, workspace, uuid(41)));
    run(io, registry->deliver(*codexTarget.thread.nativeSession(), "Work.", uuid(51)));
    // The process identifier is read from the record that the next line destroys, so the run must
    // be finished first.
    finish(*runRecord(AgentProduct::codex, uuid(51))->processID);
    std::ofstream(runFolder(AgentProduct::codex, uuid(51)) / "launch.json") << "not a record";
    chat->failAccounts = true;

    // Codex fails on its unreadable record and the chat adapter on its accounts, yet the Claude
    // Code report still arrives.
    EXPECT_EQ(run(io, registry->pendingReports()), std::vector{report});
    const std::vector<CodexThreadState> threads = run(io, registry->discover());
    // Stops the test here if the count is wrong, because the next lines index the first element.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].id, target.thread);
    EXPECT_EQ(threads[0].phase, "completed");
    EXPECT_EQ(threads[0].finalResponse, "Done.");

    // The same report under a plain thread identifier, which names no native session.
    // Acknowledging it must neither fail nor touch the stored file, and it has to come first,
    // while that file still exists.
    WorkReport plain = report;
    plain.thread = ConversationRef::fromKey("019a7c1e-0000-7000-8000-000000000001");
    run(io, registry->acknowledge(plain));
    EXPECT_TRUE(
        std::filesystem::exists(runFolder(AgentProduct::claudeCode, uuid(50)) / "pending-report.json"));
    run(io, registry->acknowledge(report));
    EXPECT_FALSE(
        std::filesystem::exists(runFolder(AgentProduct::claudeCode, uuid(50)) / "pending-report.json"));
}

} // namespace
} // namespace corvane::nativeExecutionRegistryTests
