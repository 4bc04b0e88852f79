// The osascript runner against the fake osascript (tests/fakes/osascript) on PATH.
#include "platform/scripting/OsascriptRunner.hpp"
#include "tests/support/FakeOsascript.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace corvane::platform::osascriptRunnerTests {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The coroutine is the only work in the context, so run() returns once it has finished and get()
// finds the result ready. An exception that leaves the coroutine is rethrown by get().
ScriptOutcome runScript(OsascriptRunner& runner, const std::string& source) {
    asio::io_context context;
    auto outcome = asio::co_spawn(context, runner.run(source), asio::use_future);
    context.run();
    return outcome.get();
}

// Member order matters: the fake is placed in the folder, PATH is then pointed at the fake, and
// the runner is built last, with PATH already in place. Destruction runs the other way round.
class OsascriptRunnerTest : public ::testing::Test {
protected:
    const corvane::testing::TemporaryDirectory folder;
    const corvane::testing::FakeOsascript osascript{folder / "bin"};
    const corvane::testing::ScopedEnvironment path{"PATH", osascript.folder().string()};
    OsascriptRunner runner;
};

TEST_F(OsascriptRunnerTest, TheScriptArrivesByteForByteAndTheResultLosesOneLineFeed) {
    // Quotes, a tab, line feeds, backslashes, a non-ASCII letter and a control byte would show
    // quoting or re-encoding on the way. The answer ends in two line feeds, of which one must
    // remain.
    const std::string script =
        "tell application id \"com.googlecode.iterm2\"\n\tsay \"\\\\ é\x1f\"\nend tell";
    osascript.answer("sent\n\n");
    EXPECT_EQ(runScript(runner, script), ScriptOutcome(std::string("sent\n")));
    EXPECT_EQ(osascript.scripts(), std::vector<std::string>{script});
}

TEST_F(OsascriptRunnerTest, AFailedScriptGivesTheNumberAndMessageOfItsErrorLine) {
    osascript.fail("0:5: execution error: Not authorized to send Apple events to iTerm2. (-1743)\n");
    EXPECT_EQ(runScript(runner, "x"),
              ScriptOutcome(ScriptError{-1743, "Not authorized to send Apple events to iTerm2."}));

    // The position and the kind of error are dropped, and a number in the closing parentheses is
    // split off: "3:9: execution error: ... (-1728)" gives -1728 even without a line feed. "(x1)"
    // is no number, so it stays in the message, and an empty text gives neither number nor
    // message.
    const struct {
        const char* line;
        ScriptError expected;
    } cases[] = {
        {"12:15: syntax error: Expected end of line but found identifier. (-2741)\n",
         {-2741, "Expected end of line but found identifier."}},
        {"3:9: execution error: iTerm got an error: Can't get session. (-1728)",
         {-1728, "iTerm got an error: Can't get session."}},
        {"0:1: execution error: no number here\n", {std::nullopt, "no number here"}},
        {"0:1: execution error: odd (x1)\n", {std::nullopt, "odd (x1)"}},
        {"", {std::nullopt, std::nullopt}},
    };
    for (const auto& example : cases)
        EXPECT_EQ(OsascriptRunner::parseError(example.line), example.expected) << example.line;
}

TEST_F(OsascriptRunnerTest, AStoppedRunEndsAHungChildAndReapsIt) {
    osascript.hang();
    asio::io_context context;
    OsascriptRunner quick(50ms);
    asio::cancellation_signal stop;
    auto run = asio::co_spawn(context, quick.run("delay 100"),
                              asio::bind_cancellation_slot(stop.slot(), asio::use_future));
    // The child runs once it has recorded itself; then the run is stopped.
    std::thread serving([&context] { context.run(); });
    // Waits on the test's thread, which is why the context is served by another one.
    const pid_t child = osascript.firstRun();
    // A cancellation signal is not thread-safe, so it is emitted from the thread that runs the
    // coroutine.
    asio::post(context, [&stop] { stop.emit(asio::cancellation_type::terminal); });
    // run() returns only when the coroutine has ended, so the checks below see the finished state.
    // The join also precedes the fatal assertion: leaving the test with a joinable thread would
    // terminate the program.
    serving.join();
    ASSERT_NE(child, 0);
    EXPECT_THROW(run.get(), boost::system::system_error);
    // It ignores SIGTERM: SIGKILL follows the grace period, and the child is reaped.
    EXPECT_TRUE(corvane::testing::FakeOsascript::reaped(child));
}

// PATH names an empty folder, so no osascript can be found there. The failure arrives as a
// ScriptError without a number, not as an exception.
TEST(OsascriptRunner, WithoutOsascriptEveryRunFails) {
    const corvane::testing::TemporaryDirectory folder;
    const corvane::testing::ScopedEnvironment path("PATH", folder.path().string());
    OsascriptRunner runner;
    EXPECT_EQ(runScript(runner, "return 1"),
              ScriptOutcome(ScriptError{std::nullopt, "AppleScript is not available on this system"}));
}

} // namespace
} // namespace corvane::platform::osascriptRunnerTests
