// The Codex backend's delivery with the real codex tool installed by the set-up: its app-server
// daemon, started in a temporary Codex home, stands in for the running desktop app.
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::realCodexDeliveryTests {
namespace {

namespace fs = std::filesystem;
using testing::run;

// The codex app-server daemon of one Codex home, stopped (and every process it left running from
// the home's own copy of the tool ended) when the object goes.
class CodexDaemon {
public:
    CodexDaemon(fs::path program, fs::path codexHome)
        : program_(std::move(program))
        , codexHome_(std::move(codexHome)) {}
    CodexDaemon(const CodexDaemon&) = delete;
    CodexDaemon& operator=(const CodexDaemon&) = delete;
    ~CodexDaemon() {
        command("stop");
        // The daemon's helper may outlive "stop"; it runs from the tool's copy inside the home.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            const fs::path running = fs::read_symlink(entry.path() / "exe", error);
            if (!error && running.string().starts_with(codexHome_.string() + "/"))
                ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
        }
    }

    platform::ChildResult command(const std::string& action) const {
        std::map<std::string, std::string> environment = platform::processEnvironment();
        environment["CODEX_HOME"] = codexHome_.string();
        return platform::ChildProcess::runToEnd({.program = program_,
                                                 .arguments = {"app-server", "daemon", action},
                                                 .environment = std::move(environment),
                                                 .timeLimit = std::chrono::seconds(180)});
    }

private:
    fs::path program_;
    fs::path codexHome_;
};

class RealCodexDeliveryTest : public testing::WorkerFixture {};

TEST_F(RealCodexDeliveryTest, AMessageToAnUnknownChatThroughTheDaemonIsNotFound) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    fs::create_directories(folder / "home");
    const testing::ScopedEnvironment userHome("HOME", (folder / "home").string());
    startWorker({});
    ContinuationConfiguration configured = configuration();
    configured.executable = codex.program.string();

    // Without the daemon no desktop runs: nothing is started, and the user is told to start it.
    try {
        run(io, pool->deliver(CodexConversationReference{platform::randomUuid().lowercaseText()}, "Continue.",
                              configured));
        ADD_FAILURE() << "delivered without a running desktop";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.kind(), Refusal::Kind::unsent);
        EXPECT_EQ(refusal.what(), codexDaemonNotRunning);
    }

    const CodexDaemon daemon(codex.program, codexHome);
    ASSERT_TRUE(daemon.command("start").succeeded()) << "the daemon did not start";
    ASSERT_TRUE(CodexControlSocket::accepts(CodexControlSocket::path(codexHome)));
    // No desktop app runs to show the chat in: opening it is left to nothing, the CLI delivers alone.
    run(io, pool->openThread(CodexConversationReference{platform::randomUuid().lowercaseText()}, configured));
    try {
        // The queue command is a child the delivery awaits.
        testing::runToEnd(io,
                          pool->deliver(CodexConversationReference{platform::randomUuid().lowercaseText()},
                                        "Continue.", configured),
                          std::chrono::seconds(60));
        ADD_FAILURE() << "an unknown chat took the message";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::threadNotFound()) << error.what();
    }
}

} // namespace
} // namespace corvane::realCodexDeliveryTests
