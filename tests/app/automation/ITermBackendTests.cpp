// The iTerm2 backend: its scripts against golden files, the parsing of listings, and the
// executor it chooses, with a scripted runner and the fake workspace.
#include "app/automation/AppleScriptExecutor.hpp"
#include "app/automation/ITermBackend.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/app/automation/ScriptedRunner.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/RecordingLogger.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace corvane::iTermBackendTests {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Reads a fixture in binary mode, so that line ends are compared as they are stored. A missing
// file reads as empty text, which is reported here by name.
std::string golden(const std::string& name) {
    std::ifstream file(corvane::testing::fixturesFolder() / "iterm" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << "missing fixture " << name;
    return bytes.str();
}

TEST(ITermBackendScripts, BothScriptsAreTheGoldenOnesByteForByte) {
    // The session id and the text both hold a quote and a backslash, so the golden script also
    // fixes how they are escaped for AppleScript.
    EXPECT_EQ(ITermBackend::listingScript(), golden("list-sessions.applescript"));
    EXPECT_EQ(ITermBackend::sendScript("w0t0p0:6B1F\"\\x", {"A", "B"}, 3, "say \"hi\" \\ now", true),
              golden("send-guarded.applescript"));
    // Without a newline only the write line changes.
    const std::string quiet =
        ITermBackend::sendScript("w0t0p0:6B1F\"\\x", {"A", "B"}, 3, "say \"hi\" \\ now", false);
    EXPECT_NE(quiet.find("write text \"say \\\"hi\\\" \\\\ now\" newline NO\n"), std::string::npos);
}

TEST(ITermBackendScripts, ListingsSplitIntoSessionsWithoutTrimming) {
    // The record separator ends each session and the unit separator stands between its fields.
    const char rs = '\x1e';
    const char us = '\x1f';
    // Five pieces for four fields: the first three separators split, and the last field keeps the
    // rest, so it becomes "x", a separator and "y". The empty third field is kept as well.
    const std::string odd = std::string("a") + us + "b" + us + us + "x" + us + "y";
    const std::string three = std::string("p") + us + "q" + us + "r";
    // The spaces around the name and the line feed at the end must survive parsing.
    const std::string full = std::string("id1") + us + " name " + us + "ttys004" + us + " $ ls\n";
    EXPECT_THAT(ITermBackend::parseSessions(""), ::testing::IsEmpty());
    EXPECT_EQ(ITermBackend::parseSessions(odd + rs),
              (std::vector<TerminalSession>{{"a", "b", "", std::string("x") + us + "y"}}));
    // A three-field record is skipped, its neighbours kept; empty records are passed over.
    EXPECT_EQ(ITermBackend::parseSessions(full + rs + three + rs + rs + odd + rs),
              (std::vector<TerminalSession>{{"id1", " name ", "ttys004", " $ ls\n"},
                                            {"a", "b", "", std::string("x") + us + "y"}}));
}

// Scripts and deadlines finish only when a test releases them, and the context runs only when
// polled, so each test decides the order of events on its own thread without real waiting.
class ITermBackendTest : public ::testing::Test {
protected:
    // Operations may still be waiting for a script or a deadline. Both are released and the
    // context polled once more while the members are alive, so that those operations can finish
    // before their executor goes away.
    ~ITermBackendTest() override {
        for (const auto& runner : runners)
            runner->outcomes.releaseAll(std::string());
        deadlines.passed.releaseAll(true);
        pollContext();
    }

    template <class T>
    std::future<T> start(asio::awaitable<T> operation) {
        // Spawning only queues the operation; the poll carries it to its first wait, so its script
        // has been asked for when start() returns.
        auto result = asio::co_spawn(context, std::move(operation), asio::use_future);
        pollContext();
        return result;
    }

    template <class T>
    T settled(std::future<T>& result) {
        pollContext();
        // The zero wait checks, without blocking, that what the test released was enough to finish
        // the operation.
        EXPECT_EQ(result.wait_for(0s), std::future_status::ready);
        // get() also rethrows the operation's exception, which the EXPECT_THROW checks rely on.
        return result.get();
    }

    // Runs what is ready; the context stops each time it runs out of work, so it is restarted first.
    void pollContext() {
        context.restart();
        // poll() runs the handlers that are ready and returns, where run() would block on an
        // operation still waiting for its release.
        context.poll();
    }

    asio::io_context context;
    testing::ScriptedDeadlines deadlines;
    // One runner for each executor the backend has asked for, oldest first; a second entry
    // therefore means that the executor was replaced.
    std::vector<std::shared_ptr<testing::ScriptedRunner>> runners;
    std::shared_ptr<testing::FakeWorkspace> workspace = std::make_shared<testing::FakeWorkspace>();
    // The factory shares each new runner with its executor, so a test can answer scripts through
    // the list. The list is declared earlier because the factory fills it.
    ITermBackend backend{workspace, [this] {
                             runners.push_back(std::make_shared<testing::ScriptedRunner>());
                             return std::make_shared<AppleScriptExecutor>(
                                 context.get_executor(), runners.back(),
                                 std::make_shared<testing::RecordingLogger>(), deadlines.sleep());
                         }};
};

TEST_F(ITermBackendTest, RunningIsAskedOfTheWorkspaceWithoutAScript) {
    auto none = start(backend.isRunning());
    EXPECT_FALSE(settled(none));
    // Two instances still count as running.
    workspace->setRunning("com.googlecode.iterm2", {{.pid = 10}, {.pid = 11}});
    auto two = start(backend.isRunning());
    EXPECT_TRUE(settled(two));
    // A runner exists by now, but it was given no script.
    EXPECT_THAT(runners.front()->sources(), ::testing::IsEmpty());

    // This system's own workspace knows no iTerm2.
    ITermBackend system(std::make_shared<platform::SystemWorkspace>(), [this] {
        // These executors get runners of their own, so the fixture's list is left alone.
        return std::make_shared<AppleScriptExecutor>(context.get_executor(),
                                                     std::make_shared<testing::ScriptedRunner>(),
                                                     std::make_shared<testing::RecordingLogger>());
    });
    auto absent = start(system.isRunning());
    EXPECT_FALSE(settled(absent));
}

TEST_F(ITermBackendTest, SendTellsWhetherTheTextWasTyped) {
    auto sent = start(backend.send("s1", {"Allow?"}, 3, KeySequence{"y", true}));
    // The index counts the scripts in the order they were asked for, so 0 is the first send and 1
    // below is the second.
    runners.front()->outcomes.release(0, std::string("sent"));
    EXPECT_TRUE(settled(sent));
    auto gone = start(backend.send("s2", {"Allow?"}, 3, KeySequence{"y", false}));
    // The script's answer decides the result: "sent" gives true, and "gone" gives false rather
    // than an exception.
    runners.front()->outcomes.release(1, std::string("gone"));
    EXPECT_FALSE(settled(gone));
    // The flag of the key sequence reaches the script as its newline argument.
    EXPECT_EQ(runners.front()->sources().at(1), ITermBackend::sendScript("s2", {"Allow?"}, 3, "y", false));
    EXPECT_THAT(deadlines.asked(), ::testing::Each(10s));

    // With nothing to check on the screen nothing is typed, and no script runs.
    auto unguarded = start(backend.send("s1", {}, 3, KeySequence{"y", true}));
    EXPECT_THROW(settled(unguarded), TerminalScriptingError);
    // The count is still two, so the refusal came before a script was handed to the runner.
    EXPECT_EQ(runners.front()->sources().size(), 2u);
}

TEST_F(ITermBackendTest, AfterADeadlineTheNextCallRunsOnANewExecutor) {
    auto hung = start(backend.sessions());
    // The deadline passes while the script has no answer; that script stays pending on the first
    // runner until the fixture is torn down.
    deadlines.passed.release(0, true);
    EXPECT_THROW(settled(hung), TerminalScriptingError);

    auto listed = start(backend.sessions());
    // The next lines index the second runner, so the test must stop if the hung executor was used
    // again.
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(runners[1]->sources(), std::vector<std::string>{ITermBackend::listingScript()});
    // The literal is split because a hex escape takes in every hex digit after it: the "b" would
    // otherwise become part of the separator.
    runners[1]->outcomes.release(0, std::string("a\x1f"
                                                "b\x1f"
                                                "ttys001\x1f"
                                                "x\x1e"));
    EXPECT_EQ(settled(listed), (std::vector<TerminalSession>{{"a", "b", "ttys001", "x"}}));
}

} // namespace
} // namespace corvane::iTermBackendTests
