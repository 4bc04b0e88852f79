// The agent tools' bounded command-line query with the fake agent tool (tests/fakes/agent.cpp) as a real
// child: the output bound, the exit status, the time limit with its SIGTERM-then-SIGKILL stop, cancellation,
// and the temporary folder that no call leaves anything in.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/process/CommandLineQuery.hpp"
#include "platform/SystemClock.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace corvane::commandLineQueryTests {
namespace {

using namespace std::chrono_literals;
using testing::continuationFailureOf;
using testing::CursorHome;
using testing::ScopedEnvironment;

class CommandLineQueryTest : public ::testing::Test {
protected:
    // The temporary folder is this test's own, so that anything a call leaves behind is seen.
    ~CommandLineQueryTest() override {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temporary))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }

    std::string capture(double timeout, std::stop_token stop = {}) const {
        return CommandLineQuery::capture(home.installation().cli(), {"about", "--format", "json"}, timeout,
                                         std::nullopt, std::move(stop));
    }

    std::filesystem::path log() const { return home.folder() / ".local/bin/agent-log.jsonl"; }

    CursorHome home;
    std::filesystem::path temporary = home.folder() / "tmp";
    bool madeTemporary = std::filesystem::create_directory(temporary);
    ScopedEnvironment temporaryVariable{"TMPDIR", temporary.string()};
};

TEST_F(CommandLineQueryTest, ReturnsWhatTheProgramPrintedUpToTheBound) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
        const ScopedEnvironment output("FAKE_AGENT_OUTPUT_SIZE", std::to_string(size));
        EXPECT_EQ(capture(5), std::string(size, 'x'));
    }
    const ScopedEnvironment output("FAKE_AGENT_OUTPUT_SIZE", "65537");
    try {
        capture(5);
        ADD_FAILURE() << "65537 bytes were accepted";
    } catch (const DataFault& error) {
        EXPECT_EQ(error.kind(), DataFault::tooLarge);
    }
}

TEST_F(CommandLineQueryTest, RunsTheProgramWithItsArgumentsFolderAndNothingOnInput) {
    const std::filesystem::path workspace = home.folder() / "work";
    std::filesystem::create_directory(workspace);
    EXPECT_EQ(
        CommandLineQuery::capture(home.installation().cli(), {"about", "two words", "--x=y"}, 5, workspace),
        testing::fakeAbout);
    const auto log = home.agentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["argv"], (nlohmann::json{"about", "two words", "--x=y"}));
    EXPECT_EQ(log[0]["workingDirectory"], workspace.string());
    EXPECT_EQ(log[0]["stdinEmpty"], true);
    EXPECT_EQ(log[0]["environment"]["TMPDIR"], temporary.string());
}

TEST_F(CommandLineQueryTest, AFailedExitIsRefusedWhateverItPrinted) {
    const ScopedEnvironment status("FAKE_AGENT_EXIT", "1");
    EXPECT_EQ(continuationFailureOf([&] { capture(5); }), "Cursor CLI could not verify the selected account");
}

TEST_F(CommandLineQueryTest, AChildPastTheLimitIsStoppedAndReaped) {
    // The child would sleep far longer than any stop takes on a busy machine: a call that ends
    // before the sleep is over stopped the child, one that waited for it did not.
    const std::chrono::seconds childSleep =
        std::chrono::duration_cast<std::chrono::seconds>(testing::hangLimit());
    const ScopedEnvironment sleep("FAKE_AGENT_SLEEP", std::to_string(childSleep.count()));
    for (const bool ignoresTerm : {false, true}) {
        std::filesystem::remove(log());
        const ScopedEnvironment ignore("FAKE_AGENT_IGNORE_TERM",
                                       ignoresTerm ? std::optional<std::string>("1") : std::nullopt);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(continuationFailureOf([&] { capture(0.2); }), "Cursor account query timed out");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // The fake logs its start once it ignores SIGTERM. On a loaded machine the limit may run
        // out before that; the child then ends at SIGTERM and never logs.
        const auto logged = home.agentLog();
        ASSERT_LE(logged.size(), 1u);
        // SIGTERM ends the child at once; one that ignores it is killed half a second later. The
        // limit and the grace are the floor; the far side is the child's own sleep, which a call
        // that stopped nothing would have waited out.
        const bool ignored = ignoresTerm && logged.size() == 1;
        EXPECT_GE(took.count(), ignored ? 0.7 : 0.2) << ignoresTerm;
        EXPECT_LT(took, childSleep) << ignoresTerm;
        if (!logged.empty()) {
            EXPECT_FALSE(testing::processExists(logged[0]["pid"].get<pid_t>())) << ignoresTerm;
        }
    }
}

TEST_F(CommandLineQueryTest, CancellationStopsTheChild) {
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(capture(5, cancelled.get_token()), boost::system::system_error);
    EXPECT_TRUE(home.agentLog().empty());

    const ScopedEnvironment sleep("FAKE_AGENT_SLEEP", "30");
    std::stop_source stop;
    std::jthread canceller([&] {
        testing::eventually([&] { return !home.agentLog().empty(); });
        stop.request_stop();
    });
    try {
        capture(25, stop.get_token());
        ADD_FAILURE() << "not cancelled";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
    const auto started = home.agentLog();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(testing::processExists(started[0]["pid"].get<pid_t>()));
}

} // namespace
} // namespace corvane::commandLineQueryTests
