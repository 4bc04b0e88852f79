// The real codex tool installed by the set-up, queueing offline into a fresh Codex home.
#include "domain/core/Uuid.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/codex/CodexNativeQueue.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::realCodexQueueTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The real codex, when the set-up installed it, for a user of her own: a home, a temporary folder
// and a Codex home (not made) in a folder of the test.
class RealCodexQueue : public ::testing::Test {
protected:
    RealCodexQueue()
        : home("HOME", (folder / "home").string())
        , temporary("TMPDIR", (folder / "tmp").string()) {
        fs::create_directories(folder / "home");
        fs::create_directories(folder / "tmp");
    }

    void SetUp() override {
        if (!codex.unavailable.empty())
            GTEST_SKIP() << codex.unavailable;
    }

    const testing::RealAgent codex = testing::realAgent("codex");
    const testing::TemporaryDirectory folder;
    const fs::path codexHome = folder / "codex-home";
    const testing::ScopedEnvironment home;
    const testing::ScopedEnvironment temporary;

    // A conversation of the interactive tool, as its rollout begins; no daemon runs for the home.
    std::string conversation() const {
        const std::string thread = platform::randomUuid().lowercaseText();
        const fs::path sessions = codexHome / "sessions" / "2026" / "01" / "02";
        fs::create_directories(sessions);
        std::ofstream(sessions / ("rollout-2026-01-02T03-04-05-" + thread + ".jsonl"))
            << R"({"timestamp":"2026-01-02T03:04:05.000Z","type":"session_meta","payload":{"id":")" << thread
            << R"(","timestamp":"2026-01-02T03:04:05.000Z","cwd":")" << folder.path().string()
            << R"(","originator":"codex-tui","cli_version":"0.169.0","source":"vscode"}})" << '\n';
        return thread;
    }
};

TEST_F(RealCodexQueue, AnUnknownThreadIsNotFoundAndTheNativeQueueStaysEmptyAndUnchanged) {
    fs::create_directories(codexHome);

    // A message that begins with "-" arrives as the message, not as an option of the tool.
    const CodexQueueClient client(CodexConnectionSetup{}, 30, codexHome);
    try {
        testing::runAlone(
            client.queue(platform::randomUuid().lowercaseText(), "-x continue", codex.program.string()));
        ADD_FAILURE() << "the message was queued";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::threadNotFound()) << error.what();
    }

    const fs::path database = codexHome / "queue_1.sqlite";
    struct stat before {};
    ASSERT_EQ(::stat(database.c_str(), &before), 0) << "codex made no queue database";
    EXPECT_TRUE(CodexNativeQueue(codexHome).isEmpty());
    EXPECT_TRUE(CodexNativeQueue(codexHome).isEmpty());
    struct stat after {};
    ASSERT_EQ(::stat(database.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (const auto& entry : fs::directory_iterator(folder / "tmp"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("corvane-queue-")) << entry.path();
}

TEST_F(RealCodexQueue, AMessageThatNoDaemonCanResumeIsParkedInCodexsQueueAndNotReportedAsDelivered) {
    const std::string thread = conversation();

    const CodexQueueClient client(CodexConnectionSetup{}, 30, codexHome);
    try {
        testing::runAlone(client.queue(thread, "Continue.", codex.program.string()));
        ADD_FAILURE() << "a parked message was reported as delivered";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error.kind(), CodexQueueError::Kind::rejected) << error.what();
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("Warning: message was queued, but could not resume thread " + thread))
            << error.what();
    }
    EXPECT_FALSE(CodexNativeQueue(codexHome).isEmpty()) << "Codex keeps the message for the next opening";
}

TEST_F(RealCodexQueue, TheLongestMessageTheToolTakesIsQueuedAndOneByteMoreCannotStartIt) {
    // The tool reads the message from its command line only: "--message" takes text, not a file or
    // standard input.
    const std::string thread = conversation();
    const CodexQueueClient client(CodexConnectionSetup{}, 30, codexHome);
    try {
        testing::runAlone(
            client.queue(thread, std::string(CodexQueueClient::longestMessage, 'a'), codex.program.string()));
        ADD_FAILURE() << "a parked message was reported as delivered";
    } catch (const CodexQueueError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Warning: message was queued")) << error.what();
    }
    try {
        testing::runAlone(client.queue(thread, std::string(CodexQueueClient::longestMessage + 1, 'a'),
                                       codex.program.string()));
        ADD_FAILURE() << "the tool was started";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::couldNotRun("Argument list too long", true));
    }
}

} // namespace
} // namespace corvane::realCodexQueueTests
