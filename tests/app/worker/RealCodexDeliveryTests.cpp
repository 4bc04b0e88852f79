// The Codex backend's delivery with the real codex tool installed by the set-up: its app-server
// daemon, started in a temporary Codex home, stands in for the running desktop app.
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/support/CodexDaemon.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>

namespace corvane::realCodexDeliveryTests {
namespace {

namespace fs = std::filesystem;
using testing::run;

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

    std::map<std::string, std::string> daemonEnvironment = platform::processEnvironment();
    daemonEnvironment["CODEX_HOME"] = codexHome;
    const testing::CodexDaemon daemon(codex.program, std::move(daemonEnvironment));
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
