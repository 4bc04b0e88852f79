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
#include <cerrno>
#include <csignal>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace corvane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::ScriptError;

// Whether a process with the id exists, as a zombie too.
bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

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
        context.poll();
    }

    std::future<Result> call(std::string source, std::chrono::duration<double> deadline = 10s) {
        auto result = asio::co_spawn(
            context,
            [](std::shared_ptr<AppleScriptExecutor> scripts, std::string script,
               std::chrono::duration<double> limit) -> asio::awaitable<Result> {
                try {
                    co_return Result{co_await scripts->run(std::move(script), limit), std::nullopt};
                } catch (const TerminalScriptingError& error) {
                    co_return Result{std::nullopt, error};
                }
            }(executor, std::move(source), deadline),
            asio::use_future);
        context.poll();
        return result;
    }

    Result settled(std::future<Result>& result) {
        context.poll();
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

    EXPECT_THAT(log->messages(), ::testing::ElementsAre("AppleScript failed: notPermitted", "AppleScript failed: timedOut"));
    // Deadlines that pass after their script's outcome change nothing.
    deadlines.passed.releaseAll(true);
    context.poll();
    EXPECT_FALSE(executor->stuck());
    EXPECT_EQ(log->messages().size(), 2u);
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
    context.poll();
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
    context.poll();
    EXPECT_EQ(settled(hung).text, "late");
    EXPECT_THAT(runner->sources(), ::testing::ElementsAre("hang"));
}

TEST(AppleScriptExecutorWithOsascript, AHungChildIsEndedAndReapedAfterItsDeadline) {
    const testing::TemporaryDirectory folder;
    const testing::FakeOsascript osascript(folder / "bin");
    osascript.hang();
    const testing::ScopedEnvironment path("PATH", osascript.folder().string());
    asio::thread_pool pool(2);
    const auto log = std::make_shared<testing::RecordingLogger>();
    const auto executor =
        std::make_shared<AppleScriptExecutor>(pool.get_executor(), std::make_shared<platform::OsascriptRunner>(), log);

    const auto started = std::chrono::steady_clock::now();
    auto result = asio::co_spawn(pool, executor->run("delay 100", 1.5s), asio::use_future);
    try {
        result.get();
        ADD_FAILURE() << "the script answered";
    } catch (const TerminalScriptingError& error) {
        EXPECT_EQ(error, TerminalScriptingError(TerminalScriptingError::timedOut));
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(executor->stuck());

    // SIGTERM is ignored: SIGKILL follows a second later, and the child is reaped.
    const auto pids = osascript.pids();
    ASSERT_EQ(pids.size(), 1u);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (processExists(pids[0]) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(processExists(pids[0]));
    EXPECT_EQ(osascript.scripts(), std::vector<std::string>{"delay 100"});
}

} // namespace
} // namespace corvane
