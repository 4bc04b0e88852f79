// The real Codex app-server, installed by the set-up, spoken to in JSON-RPC as the Codex
// integration speaks to it: over its standard streams, and as its daemon over WebSocket on the
// control socket; offline, with a Codex home of its own.
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "platform/SystemClock.hpp"
#include "tests/networking/codex/DaemonProbe.hpp"
#include "tests/networking/codex/RealCodexDaemon.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/JsonRpcProgram.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::realCodexAppServerTests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(RealCodexAppServer, AnswersInitializeAndListsNoThreadsInAFreshHome) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    const testing::OrphanCatcher orphans;
    const testing::TemporaryDirectory folder;
    const std::filesystem::path codexHome = folder / "codex-home";
    std::filesystem::create_directories(codexHome);
    std::filesystem::create_directories(folder / "home");

    testing::JsonRpcProgram server(
        codex.program, testing::ProgramOptions{.arguments = {"app-server", "-c", "analytics.enabled=false"},
                                               .environment = {{"HOME", (folder / "home").string()},
                                                               {"CODEX_HOME", codexHome.string()},
                                                               {"PATH", "/usr/bin:/bin"},
                                                               {"TMPDIR", folder.path().string()}},
                                               .workingDirectory = folder.path()});

    const json initialized = server.request(
        "initialize",
        {{"clientInfo", {{"name", "corvane-tests"}, {"title", "Corvane tests"}, {"version", "1.0.0"}}}}, 30s);
    ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
    EXPECT_EQ(initialized["result"].value("codexHome", ""), codexHome.string()) << initialized.dump();
    server.notify("initialized");

    const json listed = server.request("thread/list", json::object(), 15s);
    ASSERT_TRUE(listed.contains("result")) << listed.dump();
    EXPECT_EQ(listed["result"]["data"], json::array()) << listed.dump();

    // A client that closes its end is done: the server ends with it.
    const testing::ProgramRun ended = server.finish(10s);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

TEST(RealCodexAppServer, AccountOnlyClientIsRefusedAnIdentityOffline) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    std::signal(SIGPIPE, SIG_IGN);
    const testing::OrphanCatcher orphans;
    const testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "codex-home");
    std::filesystem::create_directories(folder / "home");
    // The client hands the child this process's environment, with CODEX_HOME replaced.
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());
    const testing::ScopedEnvironment temporary("TMPDIR", folder.path().string());
    const testing::ScopedEnvironment codexHome("CODEX_HOME", (folder / "elsewhere").string());
    boost::asio::thread_pool pool(2);
    {
        CodexAppServer server(pool.get_executor(), codex.program.string(), (folder / "codex-home").string(),
                              true);
        // The handshake passes (the home the server names is the client's), the notifications
        // after it ("configWarning" among them) are passed over, and a signed-out home has no
        // account to prove.
        try {
            testing::blockOn(pool.get_executor(), server.accountIdentity(), 60s);
            ADD_FAILURE() << "a signed-out home gave an identity";
        } catch (const Refusal& failure) {
            EXPECT_STREQ(failure.what(), "The native subscription account could not be verified");
        }
        testing::blockOn(pool.get_executor(), server.shutdown(), 15s);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere")) << "the child used the client's home";
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

TEST(RealCodexAppServer, StateReaderOfASignedOutHomeFallsBackToHistoryAndProvesNoAllowance) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    std::signal(SIGPIPE, SIG_IGN);
    const testing::OrphanCatcher orphans;
    const testing::TemporaryDirectory folder;
    const std::filesystem::path codexHome = folder / "codex-home";
    std::filesystem::create_directories(codexHome / "sessions");
    std::filesystem::create_directories(folder / "home");
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());
    const testing::ScopedEnvironment temporary("TMPDIR", folder.path().string());
    boost::asio::thread_pool pool(2);
    const platform::SystemClock clock;
    {
        CodexStateReader reader(pool.get_executor(), codex.program.string(), codexHome, clock);
        // No desktop app: its client cannot start, and the (empty) session history answers.
        const ContinuationScan scan = *testing::blockOn(pool.get_executor(), reader.scan(), 60s);
        EXPECT_TRUE(scan.threads.empty());
        EXPECT_EQ(scan.connection, "Compatibility mode: local session history");
        try {
            testing::blockOn(pool.get_executor(), reader.allowance(clock.now()), 60s);
            ADD_FAILURE() << "a signed-out home gave an allowance";
        } catch (const Refusal& failure) {
            EXPECT_STREQ(failure.what(), "A paid ChatGPT subscription could not be verified");
        }
        // The account-only child answered that one question and is gone.
        EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
        testing::blockOn(pool.get_executor(), reader.close(), 15s);
    }
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

TEST(RealCodexAppServer, DaemonIsReadOverWebSocketAndKeepsTheNameOfTheUsersOwnClient) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    std::signal(SIGPIPE, SIG_IGN);
    const testing::OrphanCatcher orphans;
    const testing::TemporaryDirectory folder;
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());
    const testing::ScopedEnvironment temporary("TMPDIR", folder.path().string());
    const platform::SystemClock clock;
    {
        const testing::RealCodexDaemon daemon(codex.program, folder.path());
        ASSERT_EQ(daemon.started().status, 0) << daemon.started().standardError;

        // The daemon closes a connection that speaks JSON lines at once, without a word, and its
        // proxy passes bytes unchanged: an upgrade is answered, a JSON line is not.
        EXPECT_EQ(testing::replyToJSONLine(daemon.controlSocket()), "");
        const std::map<std::string, std::string> environment = {{"HOME", (folder / "home").string()},
                                                                {"CODEX_HOME", daemon.codexHome().string()},
                                                                {"PATH", "/usr/bin:/bin"},
                                                                {"TMPDIR", folder.path().string()}};
        const testing::ProgramRun upgraded = testing::runProxy(
            codex.program, daemon.controlSocket(), environment, testing::upgradeRequest, folder.path());
        EXPECT_EQ(upgraded.status, 0) << upgraded.standardError;
        EXPECT_TRUE(upgraded.standardOutput.starts_with("HTTP/1.1 101 Switching Protocols\r\n"))
            << upgraded.standardOutput;
        const testing::ProgramRun line = testing::runProxy(codex.program, daemon.controlSocket(), environment,
                                                           testing::initializeLine, folder.path());
        EXPECT_EQ(line.status, 0) << line.standardError;
        EXPECT_EQ(line.standardOutput, "");

        boost::asio::thread_pool pool(2);
        CodexStateReader reader(pool.get_executor(), codex.program.string(), daemon.codexHome(), clock);
        // Corvane is the daemon's first client: its conversations are listed through it, and the
        // account read goes through it too (a home without a sign-in has no account to prove).
        const ContinuationScan scan = *testing::blockOn(pool.get_executor(), reader.scan(), 60s);
        EXPECT_EQ(scan.connection, "Connected to Codex service");
        EXPECT_TRUE(scan.threads.empty());
        try {
            testing::blockOn(pool.get_executor(), reader.accountIdentity(), 60s);
            ADD_FAILURE() << "a signed-out home gave an identity";
        } catch (const Refusal& failure) {
            EXPECT_STREQ(failure.what(), "The native subscription account could not be verified");
        }

        // The interactive tool connects next, under its own name, and starts a conversation: the
        // daemon stamps it with that name, not Corvane's.
        testing::DaemonProbe tui(daemon.controlSocket());
        const json initialized =
            tui.request("initialize", {{"clientInfo", {{"name", "codex-tui"}, {"version", "0.169.0"}}},
                                       {"capabilities", {{"experimentalApi", true}}}});
        ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
        EXPECT_TRUE(initialized["result"].value("userAgent", "").starts_with("codex-tui/"))
            << initialized.dump();
        tui.notify("initialized");
        const json started = tui.request("thread/start", {{"cwd", folder.path().string()}});
        ASSERT_TRUE(started.contains("result")) << started.dump();
        EXPECT_EQ(started["result"]["thread"].value("originator", ""), "codex-tui") << started.dump();

        // Corvane's connection still serves.
        EXPECT_EQ(testing::blockOn(pool.get_executor(), reader.scan(), 60s)->connection,
                  "Connected to Codex service");

        // A restarted daemon ends that connection; the next cycle finds it ended and reaches the
        // new daemon on a new one, without a cycle of session history in between.
        const testing::ProgramRun restarted = daemon.restart();
        ASSERT_EQ(restarted.status, 0) << restarted.standardError;
        EXPECT_EQ(testing::blockOn(pool.get_executor(), reader.scan(), 60s)->connection,
                  "Connected to Codex service");
        testing::blockOn(pool.get_executor(), reader.close(), 15s);
    }
    // The daemon's helpers that outlive "daemon stop" were ended with it.
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

} // namespace
} // namespace corvane::realCodexAppServerTests
