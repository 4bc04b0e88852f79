// The AppleScript executor with a scripted runner and deadlines the test lets pass, all on the
// test's own thread; and once with the fake osascript, whose hung child must be ended.
#include "app/automation/AppleScriptExecutor.hpp"
#include "platform/scripting/OsascriptRunner.hpp"
#include "tests/app/automation/ScriptedRunner.hpp"
#include "tests/support/FakeOsascript.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace corvane::appleScriptExecutorTests {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::ScriptError;

// The outcome of one call: its text or its failure.
struct Result {
    std::optional<std::string> text;
    std::optional<TerminalScriptingError> failure;
};

class AppleScriptExecutorTest : public ::testing::Test {
protected:
    ~AppleScriptExecutorTest() override {
        // Nothing may stay parked when the context goes.
        runner->outcomes.releaseAll(std::string());
        deadlines.passed.releaseAll(true);
        pollContext();
    }

    std::future<Result> call(std::string source, std::chrono::duration<double> deadline = 10s) {
        auto result = asio::co_spawn(
            context,
            [](std::shared_ptr<AppleScriptExecutor> scripts, std::string script,
               std::chrono::duration<double> limit) -> asio::awaitable<Result> {
                // GCC 12 mishandles a co_await inside a braced initialiser: the result is taken first.
                try {
                    std::string text = co_await scripts->run(std::move(script), limit);
                    co_return Result{std::move(text), std::nullopt};
                } catch (const TerminalScriptingError& error) {
                    co_return Result{std::nullopt, error};
                }
            }(executor, std::move(source), deadline),
            asio::use_future);
        pollContext();
        return result;
    }

    // Runs what is ready. The context stops whenever it runs out of work, as it does each time
    // every call waits on the test, so it is restarted first.
    void pollContext() {
        context.restart();
        context.poll();
    }

    Result settled(std::future<Result>& result) {
        pollContext();
        EXPECT_EQ(result.wait_for(0s), std::future_status::ready);
        return result.get();
    }

    asio::io_context context;
    std::shared_ptr<testing::ScriptedRunner> runner = std::make_shared<testing::ScriptedRunner>();
    std::shared_ptr<testing::RecordingLogger> log = std::make_shared<testing::RecordingLogger>();
    testing::ScriptedDeadlines deadlines;
    std::shared_ptr<AppleScriptExecutor> executor =
        std::make_shared<AppleScriptExecutor>(context.get_executor(), runner, log, deadlines.sleep());
};

TEST(AppleScriptExecutorErrors, AScriptErrorMapsToItsFailure) {
    const struct {
        ScriptError error;
        TerminalScriptingError expected;
    } cases[] = {
        {{-1743, "Not authorized"}, TerminalScriptingError(TerminalScriptingError::notPermitted)},
        {{-1744, std::nullopt}, TerminalScriptingError(TerminalScriptingError::notPermitted)},
        {{-600, "gone"}, TerminalScriptingError(TerminalScriptingError::notRunning)},
        {{-609, std::nullopt}, TerminalScriptingError(TerminalScriptingError::notRunning)},
        {{-10810, std::nullopt}, TerminalScriptingError(TerminalScriptingError::notRunning)},
        {{-1712, "AppleEvent timed out."}, TerminalScriptingError(TerminalScriptingError::timedOut)},
        {{-2741, "Expected end of line."}, TerminalScriptingError::failure("Expected end of line.")},
        {{-2741, std::nullopt}, TerminalScriptingError::failure("AppleScript error -2741")},
        {{std::nullopt, "AppleScript is not available on this system"},
         TerminalScriptingError::failure("AppleScript is not available on this system")},
        {{std::nullopt, std::nullopt}, TerminalScriptingError::failure("AppleScript error 0")},
    };
    for (const auto& example : cases)
        EXPECT_EQ(AppleScriptExecutor::scriptingError(example.error), example.expected)
            << example.error.number.value_or(0);
}

TEST_F(AppleScriptExecutorTest, TheOutcomeReachesTheCallerAndAFailureIsLoggedByItsKindOnly) {
    auto answered = call("return 1");
    runner->outcomes.release(0, std::string("1"));
    EXPECT_EQ(settled(answered).text, "1");

    auto refused = call("tell application id \"com.googlecode.iterm2\" to write text \"secret\"");
    runner->outcomes.release(1, ScriptError{-1743, "Not authorized to send Apple events to iTerm2."});
    EXPECT_EQ(settled(refused).failure, TerminalScriptingError(TerminalScriptingError::notPermitted));

    // The scripting host's own time limit: timed out, but the executor is not stuck.
    auto late = call("delay 5");
    runner->outcomes.release(2, ScriptError{-1712, "AppleEvent timed out."});
    EXPECT_EQ(settled(late).failure, TerminalScriptingError(TerminalScriptingError::timedOut));
    EXPECT_FALSE(executor->stuck());

    EXPECT_THAT(log->messages(),
                ::testing::ElementsAre("AppleScript failed: notPermitted", "AppleScript failed: timedOut"));
    // A script that answers first stops its deadline: no timer outlives its call.
    EXPECT_EQ(deadlines.stopped(), 3);
    EXPECT_FALSE(executor->stuck());
}

TEST_F(AppleScriptExecutorTest, ADeadlineThatPassesFirstTimesOutAndLeavesTheExecutorStuck) {
    auto hung = call("hang", 10.9s);
    EXPECT_THAT(deadlines.asked(), ::testing::ElementsAre(10s)); // whole seconds only
    EXPECT_EQ(hung.wait_for(0s), std::future_status::timeout);

    deadlines.passed.release(0, true);
    EXPECT_EQ(settled(hung).failure, TerminalScriptingError(TerminalScriptingError::timedOut));
    EXPECT_TRUE(executor->stuck());

    // The script's late outcome is dropped: not returned, not logged.
    runner->outcomes.release(0, ScriptError{-1743, std::nullopt});
    pollContext();
    EXPECT_THAT(log->messages(), ::testing::ElementsAre("AppleScript failed: timedOut"));
    EXPECT_TRUE(executor->stuck());
}

TEST_F(AppleScriptExecutorTest, ConcurrentCallsRunInTurnEachDeadlineCountingFromItsOwnCall) {
    auto first = call("first");
    auto second = call("second");
    // Both deadlines run from the calls; only the first script runs.
    EXPECT_EQ(deadlines.asked().size(), 2u);
    EXPECT_THAT(runner->sources(), ::testing::ElementsAre("first"));

    runner->outcomes.release(0, std::string("one"));
    EXPECT_EQ(settled(first).text, "one");
    EXPECT_THAT(runner->sources(), ::testing::ElementsAre("first", "second"));

    // The second call's deadline passes while its script runs.
    deadlines.passed.release(1, true);
    EXPECT_EQ(settled(second).failure, TerminalScriptingError(TerminalScriptingError::timedOut));
}

TEST_F(AppleScriptExecutorTest, ACallWaitingBehindAHungScriptTimesOutWithoutItsScriptEverRunning) {
    auto hung = call("hang");
    auto waiting = call("waiting");
    deadlines.passed.release(1, true);
    EXPECT_EQ(settled(waiting).failure, TerminalScriptingError(TerminalScriptingError::timedOut));
    runner->outcomes.release(0, std::string("late"));
    deadlines.passed.release(0, true);
    pollContext();
    EXPECT_EQ(settled(hung).text, "late");
    EXPECT_THAT(runner->sources(), ::testing::ElementsAre("hang"));
}

TEST(AppleScriptExecutorWithOsascript, AHungChildIsEndedAndReapedAtItsDeadline) {
    const testing::TemporaryDirectory folder;
    const testing::FakeOsascript osascript(folder / "bin");
    osascript.hang();
    const testing::ScopedEnvironment path("PATH", osascript.folder().string());
    asio::thread_pool pool(2);
    testing::ScriptedDeadlines deadlines;
    const auto executor = std::make_shared<AppleScriptExecutor>(
        pool.get_executor(), std::make_shared<platform::OsascriptRunner>(50ms),
        std::make_shared<testing::RecordingLogger>(), deadlines.sleep());

    auto result = asio::co_spawn(pool, executor->run("delay 100", 10s), asio::use_future);
    const pid_t child = osascript.firstRun();
    ASSERT_NE(child, 0);
    deadlines.passed.release(0, true);
    try {
        result.get();
        ADD_FAILURE() << "the hung script answered";
    } catch (const TerminalScriptingError& error) {
        EXPECT_EQ(error, TerminalScriptingError(TerminalScriptingError::timedOut));
    }
    EXPECT_TRUE(executor->stuck());
    // It ignores SIGTERM: SIGKILL follows the grace period, and the child is reaped.
    EXPECT_TRUE(testing::FakeOsascript::reaped(child));
    EXPECT_EQ(osascript.scripts(), std::vector<std::string>{"delay 100"});
}

} // namespace
} // namespace corvane::appleScriptExecutorTests
