// The codex queue client against the fake codex (tests/fakes/codex.cpp), run as a real child.
#include "domain/core/PlatformWording.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/CodexQueueRunner.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::codexQueueClientTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The failure queue() threw, or nothing when it returned.
std::optional<CodexQueueError> failureOf(const CodexQueueClient& client, std::string_view thread,
                                         std::string_view message, std::string_view executable) {
    try {
        client.queue(thread, message, executable);
    } catch (const CodexQueueError& error) {
        return error;
    }
    return std::nullopt;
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

    const ProcessResult result = codexQueueRunner(30, std::nullopt)(program(), {"queue"});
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
    const CodexQueueClient client(CodexConnectionSetup::current(),
                                  [&](const std::string&, const std::vector<std::string>&) {
                                      ++runs;
                                      return ProcessResult{};
                                  });
    EXPECT_EQ(failureOf(client, "t", "m", " "),
              CodexQueueError::setup(CodexConnectionIssue::Kind::executableMissing));
    EXPECT_EQ(failureOf(client, "t", "m", (folder / "Codex").string()),
              CodexQueueError::setup(CodexConnectionIssue::Kind::wrongExecutable));
    EXPECT_EQ(runs, 0);
}

TEST(CodexQueueClient, ARunnerFailurePassesThroughOrBecomesCouldNotRun) {
    const testing::TemporaryDirectory folder;
    const testing::FakeCodex codex(folder / "bin");
    const auto throwing = [&](std::function<void()> fail) {
        return CodexQueueClient(CodexConnectionSetup{},
                                [fail](const std::string&, const std::vector<std::string>&) {
                                    fail();
                                    return ProcessResult{};
                                });
    };
    EXPECT_EQ(failureOf(throwing([] { throw CodexQueueError::rejected("held"); }), "t", "m",
                        codex.program().string()),
              CodexQueueError::rejected("held"));
    EXPECT_EQ(failureOf(throwing([] { throw std::runtime_error("no process table"); }), "t", "m",
                        codex.program().string()),
              CodexQueueError::couldNotRun("no process table"));
}

} // namespace
} // namespace corvane::codexQueueClientTests
