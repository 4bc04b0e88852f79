// The osascript runner against the fake osascript (tests/fakes/osascript) on PATH.
#include "platform/scripting/OsascriptRunner.hpp"
#include "tests/support/FakeOsascript.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

ScriptOutcome runScript(OsascriptRunner& runner, const std::string& source) {
    asio::io_context context;
    auto outcome = asio::co_spawn(context, runner.run(source), asio::use_future);
    context.run();
    return outcome.get();
}

class OsascriptRunnerTest : public ::testing::Test {
protected:
    const testing::TemporaryDirectory folder;
    const testing::FakeOsascript osascript{folder / "bin"};
    const testing::ScopedEnvironment path{"PATH", osascript.folder().string()};
    OsascriptRunner runner;
};

TEST_F(OsascriptRunnerTest, TheScriptArrivesByteForByteAndTheResultLosesOneLineFeed) {
    const std::string script = "tell application id \"com.googlecode.iterm2\"\n\tsay \"\\\\ é\x1f\"\nend tell";
    osascript.answer("sent\n\n");
    EXPECT_EQ(runScript(runner, script), ScriptOutcome(std::string("sent\n")));
    EXPECT_EQ(osascript.scripts(), std::vector<std::string>{script});
}

TEST_F(OsascriptRunnerTest, AFailedScriptGivesTheNumberAndMessageOfItsErrorLine) {
    osascript.fail("0:5: execution error: Not authorized to send Apple events to iTerm2. (-1743)\n");
    EXPECT_EQ(runScript(runner, "x"), ScriptOutcome(ScriptError{-1743, "Not authorized to send Apple events to iTerm2."}));

    const struct {
        const char* line;
        ScriptError expected;
    } cases[] = {
        {"12:15: syntax error: Expected end of line but found identifier. (-2741)\n",
         {-2741, "Expected end of line but found identifier."}},
        {"3:9: execution error: iTerm got an error: Can't get session. (-1728)", {-1728, "iTerm got an error: Can't get session."}},
        {"0:1: execution error: no number here\n", {std::nullopt, "no number here"}},
        {"0:1: execution error: odd (x1)\n", {std::nullopt, "odd (x1)"}},
        {"", {std::nullopt, std::nullopt}},
    };
    for (const auto& example : cases)
        EXPECT_EQ(OsascriptRunner::parseError(example.line), example.expected) << example.line;
}

TEST_F(OsascriptRunnerTest, AStoppedRunEndsAHungChildAndReapsIt) {
    using namespace asio::experimental::awaitable_operators;
    osascript.hang();
    asio::io_context context;
    // The run is stopped when a short timer wins the race.
    auto raced = asio::co_spawn(
        context,
        [](OsascriptRunner& hung) -> asio::awaitable<bool> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
            const auto winner = co_await (hung.run("delay 100") || timer.async_wait(asio::use_awaitable));
            co_return winner.index() == 1;
        }(runner),
        asio::use_future);
    context.run_for(5s);
    ASSERT_EQ(raced.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(raced.get());
    // SIGTERM is ignored; SIGKILL follows a second later and the child is reaped.
    const auto pids = osascript.pids();
    ASSERT_EQ(pids.size(), 1u);
    context.restart();
    context.run_for(3s);
    EXPECT_TRUE(::kill(pids[0], 0) != 0 && errno == ESRCH);
}

TEST(OsascriptRunner, WithoutOsascriptEveryRunFails) {
    const testing::TemporaryDirectory folder;
    const testing::ScopedEnvironment path("PATH", folder.path().string());
    OsascriptRunner runner;
    EXPECT_EQ(runScript(runner, "return 1"),
              ScriptOutcome(ScriptError{std::nullopt, "AppleScript is not available on this system"}));
}

} // namespace
} // namespace corvane::platform
