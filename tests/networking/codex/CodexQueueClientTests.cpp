// The codex queue client against the fake codex (tests/fakes/codex.cpp), run as a real child.
#include "domain/core/PlatformWording.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/CodexQueueRunner.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::codexQueueClientTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The failure queue() threw, or nothing when it returned.
std::optional<CodexQueueError> failureOf(const CodexQueueClient& client, std::string_view thread,
                                         std::string_view message, std::string_view executable) {
    try {
        testing::runAlone(client.queue(std::string(thread), std::string(message), std::string(executable)));
    } catch (const CodexQueueError& error) {
        return error;
    }
    return std::nullopt;
}

// The failure the default runner threw when asked to start the executable, or nothing.
std::optional<CodexQueueError> runnerFailureOf(const fs::path& executable) {
    try {
        testing::runAlone(codexQueueRunner(30, std::nullopt)(executable.string(), {"queue"}));
    } catch (const CodexQueueError& error) {
        return error;
    }
    return std::nullopt;
}

// A runner that answers at once, after noting the call.
CodexQueueClient::Runner answering(std::function<ProcessResult()> answer) {
    return [answer = std::move(answer)](std::string,
                                        std::vector<std::string>) -> asio::awaitable<ProcessResult> {
        co_return answer();
    };
}

TEST(CodexQueueError, SentencesAndEqualityFollowCaseAndPayload) {
    const struct {
        CodexQueueError error;
        std::string_view sentence;
    } cases[] = {
        {CodexQueueError::setup(CodexConnectionIssue::Kind::executableMissing),
         platformText("No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                      "Corvane.")},
        {CodexQueueError::setup(CodexConnectionIssue::Kind::wrongExecutable),
         platformText("Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's MacOS "
                      "launcher is not the Codex CLI.")},
        {CodexQueueError::couldNotRun("no such file"), "Could not start codex: no such file"},
        {CodexQueueError::rejected("refused: busy"), "refused: busy"},
        {CodexQueueError::rejected(""), "codex queue failed with no further detail."},
        {CodexQueueError::timedOut(),
         "Codex did not confirm the queued message in time. Check the chat before sending again."},
        {CodexQueueError::threadNotFound(),
         "That session id or name was not found. Check it in Codex/ChatGPT and try again."},
        {CodexQueueError::unconfirmed("no log"),
         "Codex was started but whether it queued the message is unknown (no log). Check the chat before "
         "sending again."},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(cases[index].error.what(), cases[index].sentence);
        for (std::size_t other = 0; other < std::size(cases); ++other)
            EXPECT_EQ(cases[index].error == cases[other].error, index == other) << index << " vs " << other;
    }
    // The payload counts, not only the sentence.
    EXPECT_NE(CodexQueueError::couldNotRun("x"), CodexQueueError::rejected("x"));
    EXPECT_EQ(CodexQueueError::rejected("x"), CodexQueueError::rejected("x"));
}

// A fake codex in a folder of the test, the user's temporary folder pointed at a folder of its
// own (where no "corvane-queue-" log may remain after any run), and the parent's CODEX_HOME set
// to a home the child must not see when the client names another.
class CodexQueueClientTest : public ::testing::Test {
protected:
    CodexQueueClientTest()
        : codex(folder / "bin")
        , temporary("TMPDIR", (folder / "tmp").string())
        , parentHome("CODEX_HOME", (folder / "parent-home").string()) {
        fs::create_directories(folder / "tmp");
    }

    void TearDown() override {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder / "tmp"))
            left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, ::testing::IsEmpty()) << "the temporary folder still holds a log";
    }

    void script(json queue) const { codex.scenario({{"queue", std::move(queue)}}); }

    CodexQueueClient client(double timeout, std::optional<fs::path> home = std::nullopt) const {
        return CodexQueueClient(CodexConnectionSetup{}, timeout, std::move(home));
    }

    std::string program() const { return codex.program().string(); }

    const testing::TemporaryDirectory folder;
    const testing::FakeCodex codex;
    const testing::ScopedEnvironment temporary;
    const testing::ScopedEnvironment parentHome;
};

TEST_F(CodexQueueClientTest, TheStatusAndStandardErrorDecideTheOutcome) {
    const struct {
        int status;
        std::string said;
        std::optional<CodexQueueError> expected;
    } cases[] = {
        {0, "warning: something odd\n", std::nullopt},
        // The real tool's words when no daemon could resume the conversation: the message is
        // parked in Codex's own queue, not delivered.
        {0,
         "WARNING: proceeding\nWarning: message was queued, but could not resume thread t: start a local "
         "daemon or specify a server with --remote\n",
         CodexQueueError::rejected(
             "Warning: message was queued, but could not resume thread t: start a local "
             "daemon or specify a server with --remote")},
        {1, " \n\t \n", CodexQueueError::rejected("")},
        {1, "  x no rollout found for thread id y\n", CodexQueueError::threadNotFound()},
        {1, "  x No Rollout Found For Thread Id y\n",
         CodexQueueError::rejected("x No Rollout Found For Thread Id y")},
        {2, "\nError: the queue is full\n", CodexQueueError::rejected("Error: the queue is full")},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.said);
        script({{"status", example.status}, {"stderr", example.said}});
        EXPECT_EQ(failureOf(client(30), "thread", "message", program()), example.expected);
    }
    ASSERT_EQ(codex.starts().size(), std::size(cases));
}

TEST_F(CodexQueueClientTest, ArgumentsReachTheToolByteForByteWithValuesAttachedAndResumeTheConversation) {
    // A value that begins with "-" would be read as an option if it stood alone.
    const std::string thread = "-t my \"thread\"";
    const std::string message = "-x say 'hi' \"there\"\nsecond line\\ with\ttab ";
    script({{"status", 0}});
    EXPECT_EQ(failureOf(client(30), thread, message, "  " + program() + "\n"), std::nullopt);
    const auto starts = codex.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments,
              (std::vector<std::string>{"queue", "--thread=" + thread, "--message=" + message, "--resume"}));
}

TEST_F(CodexQueueClientTest, TheChildSeesTheGivenCodexHomeOrElseTheParentsOwn) {
    script({{"status", 0}});
    EXPECT_EQ(failureOf(client(30, folder / "given-home"), "t", "m", program()), std::nullopt);
    EXPECT_EQ(failureOf(client(30), "t", "m", program()), std::nullopt);
    const auto starts = codex.starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].codexHome, (folder / "given-home").string());
    EXPECT_EQ(starts[1].codexHome, (folder / "parent-home").string());
}

TEST_F(CodexQueueClientTest, OnlyTheLastBytesOfStandardErrorComeBackAsRepairedText) {
    // 20,000 bytes whose last 16,384 begin inside a two-byte character.
    std::string said = "a";
    for (int index = 0; index < 9999; ++index)
        said += "é";
    said += "b";
    ASSERT_EQ(said.size(), 20000u);
    script({{"status", 1}, {"stderr", said}});

    const ProcessResult result = testing::runAlone(codexQueueRunner(30, std::nullopt)(program(), {"queue"}));
    std::string expected = "\xEF\xBF\xBD"; // U+FFFD for the cut character
    for (int index = 0; index < 8191; ++index)
        expected += "é";
    expected += "b";
    EXPECT_EQ(result, (ProcessResult{1, expected}));
}

TEST_F(CodexQueueClientTest, AToolPastItsLimitTimesOutAndIsStoppedAndReaped) {
    const struct {
        const char* name;
        json queue;
        double limit;
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {"sleeping child, 1 s limit", {{"sleepMs", 20000}}, 1, 1000ms},
        // A limit of 0 still lets the child run for 0.05 s.
        {"sleeping child, no limit", {{"sleepMs", 20000}}, 0, 50ms},
        // SIGTERM is ignored: SIGKILL ends the child one second later.
        {"child ignoring SIGTERM", {{"sleepMs", 20000}, {"ignoreTerm", true}, {"status", 0}}, 1, 2000ms},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        script(example.queue);
        const std::size_t startsBefore = codex.starts().size();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(client(example.limit), "t", "m", program()), CodexQueueError::timedOut());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, example.atLeast);
        EXPECT_LT(took, example.atLeast + 4s);
        // Reaped before the call returned (a child stopped within 0.05 s may not have logged).
        const auto starts = codex.starts();
        if (starts.size() > startsBefore) {
            EXPECT_FALSE(testing::processExists(starts.back().pid));
        }
    }
}

TEST_F(CodexQueueClientTest, AMessageFitsTheCommandLineUpToItsLimitAndLongerOnesCannotStart) {
    script({{"status", 0}});
    const std::string longest(CodexQueueClient::longestMessage, 'a');
    EXPECT_EQ(CodexQueueClient::refusal(longest), std::nullopt);
    EXPECT_EQ(failureOf(client(30), "t", longest, program()), std::nullopt);
    ASSERT_EQ(codex.starts().size(), 1u);
    EXPECT_EQ(codex.starts()[0].arguments.at(2), "--message=" + longest);

    // One byte more: the system refuses to start the tool, and always would.
    const std::string tooLong = longest + "a";
    EXPECT_EQ(CodexQueueClient::refusal(tooLong),
              "The message is too long for the Codex CLI, which takes at most 131061 bytes; shorten it");
    EXPECT_EQ(failureOf(client(30), "t", tooLong, program()),
              CodexQueueError::couldNotRun("Argument list too long", true));
    const std::string withNul("one\0two", 7);
    EXPECT_EQ(CodexQueueClient::refusal(withNul),
              "The message holds a NUL character, which the Codex CLI cannot be given; remove it");
    const std::optional<CodexQueueError> nul = failureOf(client(30), "t", withNul, program());
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->kind(), CodexQueueError::Kind::couldNotRun);
    EXPECT_TRUE(nul->lasting());
    EXPECT_EQ(codex.starts().size(), 1u);

    // A tool that is missing now may be back later: that failure does not last.
    const std::optional<CodexQueueError> gone =
        failureOf(CodexQueueClient(CodexConnectionSetup{}, codexQueueRunner(30, std::nullopt)), "t", "m",
                  (folder / "bin/gone/codex").string());
    EXPECT_EQ(gone, CodexQueueError::setup(CodexConnectionIssue::Kind::executableMissing));
    const std::optional<CodexQueueError> vanished = runnerFailureOf(folder / "bin/gone/codex");
    ASSERT_TRUE(vanished);
    EXPECT_EQ(vanished->kind(), CodexQueueError::Kind::couldNotRun);
    EXPECT_FALSE(vanished->lasting());
}

// A file that cannot be run as it is installed now holds the delivery until the user mends the
// install, which no message changes: the executable is reported unusable, never a lasting failure.
TEST_F(CodexQueueClientTest, AnExecutableThatIsNoProgramIsASetupIssueThatPasses) {
    const fs::path text = folder / "bin/text/codex";
    fs::create_directories(text.parent_path());
    std::ofstream(text) << "not a program\n";
    fs::permissions(text, fs::perms::owner_all);
    const fs::path loop = folder / "bin/loop/codex";
    fs::create_directories(loop.parent_path());
    fs::create_symlink(loop, loop);
    fs::path deep = folder / "bin";
    while (deep.string().size() < 4200)
        deep /= std::string(200, 'd');
    const struct {
        const char* name;
        fs::path executable;
    } cases[] = {{"no program", text}, {"a link to itself", loop}, {"a path too long", deep / "codex"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(runnerFailureOf(each.executable),
                  CodexQueueError::setup(CodexConnectionIssue::Kind::wrongExecutable));
    }
    EXPECT_THAT(codex.starts(), ::testing::IsEmpty());
}

TEST_F(CodexQueueClientTest, ACancelledWaitStopsTheToolAndReapsIt) {
    script({{"sleepMs", 20000}, {"ignoreTerm", true}});
    const CodexQueueClient queueing = client(30);
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::exception_ptr ended;
    bool done = false;
    asio::co_spawn(io, queueing.queue("t", "m", program()),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                       ended = error;
                       done = true;
                   }));
    const auto started = std::chrono::steady_clock::now();
    while (codex.starts().empty() && std::chrono::steady_clock::now() - started < 10s)
        io.run_for(10ms);
    ASSERT_EQ(codex.starts().size(), 1u);
    const pid_t pid = codex.starts()[0].pid;

    cancel.emit(asio::cancellation_type::terminal);
    while (!done && std::chrono::steady_clock::now() - started < 10s)
        io.run_for(10ms);
    ASSERT_TRUE(done);
    // Whether the tool took the message is unknown: the cancellation passes on as it is.
    try {
        std::rethrow_exception(ended);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted);
    }
    // It ignores SIGTERM: SIGKILL ends it a second later, and it is reaped then.
    io.run_for(2s);
    EXPECT_FALSE(testing::processExists(pid));
}

TEST_F(CodexQueueClientTest, ALogThatCannotBeCreatedStartsNothing) {
    const testing::ScopedEnvironment missing("TMPDIR", (folder / "no-such-folder").string());
    const auto failure = failureOf(client(30), "t", "m", program());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), CodexQueueError::Kind::couldNotRun);
    EXPECT_THAT(failure->what(),
                ::testing::StartsWith("Could not start codex: could not create " +
                                      (folder / "no-such-folder").string() + "/corvane-queue-"));
    EXPECT_THAT(codex.starts(), ::testing::IsEmpty());
}

TEST(CodexQueueClient, ASetupIssueStartsNothing) {
    const testing::TemporaryDirectory folder;
    fs::create_directories(folder / "empty-path");
    fs::create_directories(folder / "home");
    std::ofstream(folder / "Codex") << "#!/bin/sh\n";
    fs::permissions(folder / "Codex", fs::perms::owner_all);
    const testing::ScopedEnvironment path("PATH", (folder / "empty-path").string());
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());

    int runs = 0;
    const CodexQueueClient client(CodexConnectionSetup::current(), answering([&] {
                                      ++runs;
                                      return ProcessResult{};
                                  }));
    EXPECT_EQ(failureOf(client, "t", "m", " "),
              CodexQueueError::setup(CodexConnectionIssue::Kind::executableMissing));
    EXPECT_EQ(failureOf(client, "t", "m", (folder / "Codex").string()),
              CodexQueueError::setup(CodexConnectionIssue::Kind::wrongExecutable));
    EXPECT_EQ(runs, 0);
}

// npm's codex is a script that "/usr/bin/env node" runs. When the command is on none of PATH's
// folders, env alone would start and fail: nothing is started, and the failure is one that nothing
// was sent by. Where env might find it (it is on PATH, or PATH holds a relative folder), the script
// is started as any program is. env's options before the command are read as env reads them; a
// line that changes the search or that is not followed is started as any program is.
TEST(CodexQueueClient, AScriptWhoseEnvCommandIsNotOnPathStartsNothing) {
    const testing::TemporaryDirectory folder;
    const std::string command = "corvane-absent-interpreter";
    const fs::path script = folder / "npm/bin/codex";
    fs::create_directories(script.parent_path());
    fs::create_directories(folder / "empty");
    fs::create_directories(folder / "with-it");
    std::ofstream(folder / "with-it" / command) << "#!/bin/sh\n";
    fs::permissions(folder / "with-it" / command, fs::perms::owner_all);

    const struct {
        std::string line;
        bool read; // whether the command is known not to be found
    } lines[] = {
        {"#!/usr/bin/env " + command, true},
        {"#!/usr/bin/env -S " + command + " --no-warnings", true},
        {"#!/usr/bin/env -S" + command, true},
        {"#!/usr/bin/env  -vS   -u NODE_OPTIONS  " + command + " --stack-size=4000 ", true},
        {"#!/usr/bin/env --split-string=NODE_ENV=production " + command, true},
        {"#!/usr/bin/env -S -- " + command, true},
        {"#!/usr/bin/env -S -i " + command, false},
        {"#!/usr/bin/env -S -u PATH " + command, false},
        {"#!/usr/bin/env -S PATH=/opt/node/bin " + command, false},
        {"#!/usr/bin/env -S '" + command + "'", false},
        {"#!/usr/bin/env -S", false},
        {"#!/usr/bin/env -X " + command, false},
        {"#!/usr/bin/env " + command + " --no-warnings", false},
    };
    const struct {
        std::string path;
        bool found;
    } paths[] = {
        {(folder / "empty").string(), false},
        {(folder / "empty").string() + ":/usr/bin", false},
        {(folder / "empty").string() + ":" + (folder / "with-it").string(), true},
        {(folder / "empty").string() + ":relative", true},
    };
    for (const auto& line : lines) {
        std::ofstream(script, std::ios::trunc) << line.line << "\nrequire('x');\n";
        fs::permissions(script, fs::perms::owner_all);
        for (const auto& example : paths) {
            SCOPED_TRACE(line.line + " with PATH " + example.path);
            const testing::ScopedEnvironment path("PATH", example.path);
            bool started = false;
            const CodexQueueClient client(CodexConnectionSetup{}, answering([&] {
                                              started = true;
                                              return ProcessResult{};
                                          }));
            const std::optional<CodexQueueError> failure = failureOf(client, "t", "m", script.string());
            const bool held = line.read && !example.found;
            EXPECT_EQ(started, !held);
            if (held) {
                EXPECT_EQ(failure,
                          CodexQueueError::couldNotRun(
                              "its script runs with " + command +
                              ", which is in no folder of PATH; install it or add its folder to PATH"));
            } else {
                EXPECT_EQ(failure, std::nullopt);
            }
        }
    }
}

// A runner that fails for any reason but its own couldNotRun may have started the tool already:
// the failure never reads as one that handed nothing over, which would have the message sent again.
TEST(CodexQueueClient, ARunnerFailurePassesThroughOrLeavesTheOutcomeUnknown) {
    const testing::TemporaryDirectory folder;
    const testing::FakeCodex codex(folder / "bin");
    const auto throwing = [&](std::function<void()> fail) {
        return CodexQueueClient(CodexConnectionSetup{}, answering([fail] {
                                    fail();
                                    return ProcessResult{};
                                }));
    };
    EXPECT_EQ(failureOf(throwing([] { throw CodexQueueError::rejected("held"); }), "t", "m",
                        codex.program().string()),
              CodexQueueError::rejected("held"));
    EXPECT_EQ(failureOf(throwing([] { throw CodexQueueError::couldNotRun("no process table"); }), "t", "m",
                        codex.program().string()),
              CodexQueueError::couldNotRun("no process table"));
    EXPECT_EQ(failureOf(throwing([] { throw std::runtime_error("log unreadable"); }), "t", "m",
                        codex.program().string()),
              CodexQueueError::unconfirmed("log unreadable"));
    EXPECT_EQ(failureOf(throwing([] {
                            throw boost::system::system_error(std::make_error_code(std::errc::io_error));
                        }),
                        "t", "m", codex.program().string()),
              CodexQueueError::unconfirmed(
                  boost::system::system_error(std::make_error_code(std::errc::io_error)).what()));
}

} // namespace
} // namespace corvane::codexQueueClientTests
