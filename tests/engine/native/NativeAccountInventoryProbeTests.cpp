// The native account inventory probe: a manual uptime clock decides when reads are due, a read
// that the test releases stands for one in flight, and the Claude Code wiring registers the
// account read from the fake tool with the real routing engine.
#include "engine/native/ClaudeCodeInventory.hpp"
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

class NativeAccountInventoryProbeTest : public testing::RoutingEngineFixture {
public:
    testing::ManualClock uptime;
    WaitQueue gate;         // a held read waits here until the test wakes it
    bool holdReads = false; // reads wait at the gate
    bool failReads = false; // reads throw
    int reads = 0;
    std::vector<AccountContext> published;
    std::shared_ptr<NativeAccountInventoryProbe> probe = NativeAccountInventoryProbe::make(
        io.get_executor(), 30, testing::borrowedFacilities(uptime, idSource),
        [this]() -> asio::awaitable<AccountContext> {
            ++reads;
            if (holdReads)
                co_await gate.wait();
            if (failReads)
                throw std::runtime_error("status command failed");
            co_return account(reads);
        },
        [this](AccountContext account) -> asio::awaitable<void> {
            published.push_back(std::move(account));
            co_return;
        });

    std::optional<NativeAccountInventoryProbe::ReadTask> refresh() { return run(io, probe->refreshIfDue()); }

    // Lets a held read return and runs the loop until it has ended.
    void release() {
        gate.wakeAll();
        testing::drain(io);
    }
};

TEST_F(NativeAccountInventoryProbeTest, ReadsStartAtMostOncePerIntervalAndOneAtATime) {
    holdReads = true;
    const auto first = refresh();
    ASSERT_TRUE(first);
    testing::drain(io);
    uptime.advance(40);
    EXPECT_EQ(refresh(), first) << "the read in flight, even past the interval";
    EXPECT_EQ(reads, 1);
    release();
    EXPECT_EQ(published.size(), 1u);

    holdReads = false;
    const auto second = refresh();
    ASSERT_TRUE(second) << "40 s since the first start";
    EXPECT_NE(second, first);
    run(io, second->finished());
    uptime.advance(10);
    EXPECT_FALSE(refresh());
    uptime.advance(20);
    EXPECT_TRUE(refresh()) << "30 s since the last start";
    testing::drain(io);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(published.size(), 3u);
}

TEST_F(NativeAccountInventoryProbeTest, AFailedReadPublishesNothingAndWaitsForTheInterval) {
    failReads = true;
    run(io, refresh()->finished());
    uptime.advance(29);
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(reads, 1);
}

TEST_F(NativeAccountInventoryProbeTest, ShutdownDropsTheReadInFlightAndClosesTheProbe) {
    holdReads = true;
    ASSERT_TRUE(refresh());
    testing::drain(io);
    const auto closing = testing::spawn(io, probe->shutdown());
    testing::drain(io);
    EXPECT_FALSE(closing->done) << "waits for the read to end";
    release();
    EXPECT_TRUE(closing->done);
    EXPECT_TRUE(published.empty());
    uptime.advance(60);
    EXPECT_FALSE(refresh());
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
    start();
    const auto claude =
        makeClaudeCodeInventoryProbe(io.get_executor(), ClaudeCodeAccountSource(tools / "claude", home, {}),
                                     *engine, testing::borrowedFacilities(uptime, idSource));

    std::optional<Uuid> firstID;
    for (int pass = 0; pass < 2; ++pass) {
        const auto task = run(io, claude->refreshIfDue());
        ASSERT_TRUE(task);
        run(io, task->finished());
        const RoutingSnapshot routing = snapshot();
        ASSERT_EQ(routing.accounts.size(), 1u);
        EXPECT_EQ(routing.accounts[0].name, "Claude Code · verify plan");
        firstID = firstID.value_or(routing.accounts[0].id);
        EXPECT_EQ(routing.accounts[0].id, *firstID) << "the second read merges into the first account";
        ASSERT_EQ(routing.observations.size(), 1u);
        EXPECT_EQ(
            routing.observations[0].capability,
            (AgentCapability{false, "Claude native usage and execution require independent qualification"}));
        uptime.advance(30);
    }
    run(io, claude->shutdown());
}

} // namespace
} // namespace corvane::nativeAccountInventoryProbeTests
