// The native account inventory probe: a manual uptime clock decides when reads are due, a read
// that the test releases stands for one in flight, and the Claude Code wiring registers the
// account read from the fake tool with the real routing engine.
#include "engine/native/ClaudeCodeInventory.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "platform/async/WaitQueue.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/ManualClock.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::nativeAccountInventoryProbeTests {
namespace {

using testing::run;
using testing::uuid;

// An inventory whose reads the test holds or fails; the nth read gives the fixture's nth account.
class ScriptedInventory final : public NativeAccountInventory {
public:
    // Borrows the fixture only for its account(n) helper, so successive reads return different
    // accounts and a test can tell them apart.
    explicit ScriptedInventory(const testing::RoutingEngineFixture& accounts)
        : accounts_(accounts) {}

    WaitQueue gate;         // a held read waits here until the test wakes it
    bool holdReads = false; // reads wait at the gate
    bool failReads = false; // reads throw
    int reads = 0;
    std::vector<AccountContext> published;

    asio::awaitable<AccountContext> readAccount() override {
        // Counted before the gate, so a held read already shows in reads. The hold is decided
        // once, here: clearing holdReads later doesn't free a read that is waiting, only waking
        // the gate does.
        ++reads;
        if (holdReads)
            co_await gate.wait();
        // Checked after the gate, so a held read can still be made to fail before it is released.
        if (failReads)
            throw std::runtime_error("status command failed");
        co_return accounts_.account(reads);
    }
    asio::awaitable<void> publish(AccountContext account) override {
        published.push_back(std::move(account));
        co_return;
    }

private:
    const testing::RoutingEngineFixture& accounts_;
};

class NativeAccountInventoryProbeTest : public testing::RoutingEngineFixture {
public:
    // Separate from the fixture's clock and moved only by the test, so whether a read is due never
    // depends on how long the test takes.
    testing::ManualClock uptime;
    std::shared_ptr<ScriptedInventory> inventory = std::make_shared<ScriptedInventory>(*this);
    std::shared_ptr<NativeAccountInventoryProbe> probe = NativeAccountInventoryProbe::make(
        io.get_executor(), 30, testing::borrowedFacilities(uptime, idSource), inventory);

    // Waits only for the decision, not for the read. Empty means that nothing is due or the probe
    // is closed; otherwise the task stands for the read, and its finished() waits for the end.
    std::optional<NativeAccountInventoryProbe::ReadTask> refresh() { return run(io, probe->refreshIfDue()); }

    // Lets a held read return and runs the loop until it has ended.
    void release() {
        inventory->gate.wakeAll();
        testing::drain(io);
    }
};

// The starts fall at 0, 40 and 70 s on the manual clock. The interval of 30 s is counted from the
// start of a read, not from its end.
TEST_F(NativeAccountInventoryProbeTest, ReadsStartAtMostOncePerIntervalAndOneAtATime) {
    inventory->holdReads = true;
    const auto first = refresh();
    ASSERT_TRUE(first);
    // Lets the read reach the gate. Waking the gate before the read waits there would leave
    // nothing to wake.
    testing::drain(io);
    uptime.advance(40);
    EXPECT_EQ(refresh(), first) << "the read in flight, even past the interval";
    EXPECT_EQ(inventory->reads, 1);
    release();
    EXPECT_EQ(inventory->published.size(), 1u);

    inventory->holdReads = false;
    const auto second = refresh();
    ASSERT_TRUE(second) << "40 s since the first start";
    EXPECT_NE(second, first);
    run(io, second->finished());
    uptime.advance(10);
    EXPECT_FALSE(refresh());
    // Now exactly 30 s after the second start, which shows that the interval's end itself counts
    // as due.
    uptime.advance(20);
    EXPECT_TRUE(refresh()) << "30 s since the last start";
    testing::drain(io);
    EXPECT_EQ(inventory->reads, 3);
    EXPECT_EQ(inventory->published.size(), 3u);
}

TEST_F(NativeAccountInventoryProbeTest, AFailedReadPublishesNothingAndWaitsForTheInterval) {
    inventory->failReads = true;
    // The read throws, but finished() still completes normally, so the failure stays inside the
    // probe.
    run(io, refresh()->finished());
    // One second short of the interval: a failed read uses up its turn like a successful one and
    // is not retried early.
    uptime.advance(29);
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(inventory->published.empty());
    EXPECT_EQ(inventory->reads, 1);
}

TEST_F(NativeAccountInventoryProbeTest, ShutdownDropsTheReadInFlightAndClosesTheProbe) {
    inventory->holdReads = true;
    ASSERT_TRUE(refresh());
    testing::drain(io);
    // Spawned, not run to its end, because the shutdown can't complete while the read is held, and
    // the test must stay free to release it.
    const auto closing = testing::spawn(io, probe->shutdown());
    testing::drain(io);
    EXPECT_FALSE(closing->done) << "waits for the read to end";
    release();
    EXPECT_TRUE(closing->done);
    // The released read did return an account, but the probe was closing by then, so the result is
    // dropped and never published.
    EXPECT_TRUE(inventory->published.empty());
    // Twice the interval, so the refusal below comes from the closed probe and not from a read
    // that isn't due yet.
    uptime.advance(60);
    EXPECT_FALSE(refresh());
    // A second shutdown has nothing to wait for and must return, not hang.
    run(io, probe->shutdown());
}

TEST_F(NativeAccountInventoryProbeTest, TheClaudeCodeProbeRegistersTheSignedInAccountOnce) {
    const std::filesystem::path tools = folder / "tools";
    const std::filesystem::path home = base + "/home";
    std::filesystem::create_directories(tools);
    std::filesystem::create_directories(home);
    std::filesystem::copy_file(testing::builtProgram("fake-claude"), tools / "claude");
    std::ofstream(tools / "claude-status.json") << nlohmann::json{
        {"loggedIn", true},
        {"apiProvider", "firstParty"},
        {"authMethod", "oauth_token"},
        {"configDirectory",
         (home / ".claude").string()}}.dump();
    std::ofstream(home / ".claude.json") << nlohmann::json{{"oauthAccount",
                                                            {{"accountUuid", uuid(7).lowercaseText()},
                                                             {"organizationUuid", uuid(8).lowercaseText()}}}}
                                                .dump();
    // Has to come before the pointer below is taken, since the fixture has no engine until it is
    // started.
    start();
    // The fixture owns the routing engine; the inventory only borrows it.
    const std::shared_ptr<AccountRoutingEngine> borrowed(std::shared_ptr<void>(), engine.get());
    // The borrowed pointer shares no ownership, so dropping the inventory never deletes the
    // engine. In return the engine must outlive this probe.
    const auto claude = NativeAccountInventoryProbe::make(
        io.get_executor(), 30, testing::borrowedFacilities(uptime, idSource),
        std::make_shared<ClaudeCodeInventory>(
            io.get_executor(),
            std::make_shared<const ClaudeCodeAccountSource>(tools / "claude", home,
                                                            std::map<std::string, std::string>{}),
            borrowed));

    std::optional<Uuid> firstID;
    for (int pass = 0; pass < 2; ++pass) {
        const auto task = run(io, claude->refreshIfDue());
        ASSERT_TRUE(task);
        run(io, task->finished());
        const RoutingSnapshot routing = snapshot();
        ASSERT_EQ(routing.accounts.size(), 1u);
        EXPECT_EQ(routing.accounts[0].name, "Claude Code · verify plan");
        // Keeps the id of the first pass: value_or takes the current id only while firstID is
        // empty, so the second pass compares with the first and not with itself.
        firstID = firstID.value_or(routing.accounts[0].id);
        EXPECT_EQ(routing.accounts[0].id, *firstID) << "the second read merges into the first account";
        // Still one after the second pass: reading the account again doesn't pile up observations.
        ASSERT_EQ(routing.observations.size(), 1u);
        EXPECT_EQ(
            routing.observations[0].capability,
            (AgentCapability{false, "Claude native usage and execution require independent qualification"}));
        // Exactly one interval, so the read of the second pass is due.
        uptime.advance(30);
    }
    run(io, claude->shutdown());
}

} // namespace
} // namespace corvane::nativeAccountInventoryProbeTests
