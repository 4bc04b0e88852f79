// The Codex app-server client against the fake codex (tests/fakes/codex.cpp), started as a real
// child or run as the daemon of the Codex home: framing, request ids, the handshake, the control
// socket check, what each failure does to the child or the connection, and how a request in
// flight ends when the client goes.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "platform/files/FileError.hpp"
#include "tests/networking/codex/DaemonProbe.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace corvane::codexAppServerTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The deadline of the tests that a request has one deadline in all: a request that waited out one
// for each of its steps (the connection, the upgrade, the handshake) would take twice as long at
// least, a margin that holds on a busy machine.
constexpr std::chrono::milliseconds phaseDeadline = 4s;

const json paidAccount = {{"account", {{"type", "chatgpt"}, {"planType", "plus"}, {"id", "acct-1"}}}};
const json rateLimits = {
    {"rateLimits",
     {{"primary", {{"usedPercent", 12}, {"resetsAt", 1757080800}, {"windowDurationMins", 300}}}}}};

// What an operation ended with: "ok", or the failure's kind and text.
template <class Operation>
std::string outcome(Operation&& operation) {
    try {
        operation();
        return "ok";
    } catch (const Refusal& failure) {
        return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
               failure.what();
    } catch (const DataFault& error) {
        return error.kind() == DataFault::Kind::tooLarge ? "tooLarge" : "wire error";
    } catch (const corvane::json::DecodingError&) {
        return "not JSON";
    } catch (const platform::FileError& error) {
        return "file error: " + error.code().message();
    }
}

class CodexAppServerTest : public ::testing::Test {
protected:
    CodexAppServerTest() {
        // A child that has ended must fail a write, not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        fs::create_directories(home);
    }

    // The answer deadline is long by default: only the tests of time-outs shorten it, and a slow
    // machine must not make an answer late.
    std::unique_ptr<CodexAppServer> client(bool accountOnly, std::chrono::milliseconds deadline = 30s) {
        return std::make_unique<CodexAppServer>(pool.get_executor(), codex.program().string(), home.string(),
                                                accountOnly, CodexAppServer::RequestFunction{}, deadline);
    }

    template <class T>
    T await(asio::awaitable<T> operation, std::chrono::milliseconds limit = testing::hangLimit()) {
        return testing::blockOn(pool.get_executor(), std::move(operation), limit);
    }

    json request(CodexAppServer& server, std::string method, json params = json::object()) {
        return await(server.request(std::move(method), JSONValue(std::move(params)))).json();
    }

    // The methods and ids of the requests the fake received, notifications as their method.
    std::vector<std::string> requestLog() const {
        std::vector<std::string> log;
        for (const json& line : codex.received())
            log.push_back(line.value("method", "?") + (line.contains("id") ? " " + line["id"].dump() : ""));
        return log;
    }

    asio::thread_pool pool{2};
    testing::OrphanCatcher orphans;
    testing::TemporaryDirectory folder;
    fs::path home = folder / "codex-home";
    testing::FakeCodex codex{folder / "bin"};
};

TEST_F(CodexAppServerTest, AccountOnlyChildIsStartedAndInitialisedAsTheAppServerExpects) {
    codex.scenario({{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}});
    const auto server = client(true);
    const CodexAccountIdentity identity = await(server->accountIdentity());
    EXPECT_EQ(identity, (CodexAccountIdentity{"acct-1", std::nullopt}));

    ASSERT_EQ(codex.starts().size(), 1u);
    EXPECT_THAT(codex.starts()[0].arguments,
                ::testing::ElementsAre("app-server", "--stdio", "-c", "analytics.enabled=false"));
    EXPECT_EQ(codex.starts()[0].codexHome, home.string());
    const std::vector<json> received = codex.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], json::parse(R"({"id":1,"method":"initialize",
                                           "params":{"clientInfo":{"name":"corvane","version":"1.0.0"}}})"));
    EXPECT_EQ(received[1], json::parse(R"({"method":"initialized"})"));
    EXPECT_EQ(received[2],
              json::parse(R"({"id":2,"method":"account/read","params":{"refreshToken":false}})"));

    // The child runs on between requests; only one was started.
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_EQ(codex.starts().size(), 1u);
    await(server->shutdown());
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
}

TEST_F(CodexAppServerTest, DesktopClientSpeaksWebSocketToTheDaemonBehindTheLinkAndKeepsOneConnection) {
    // The Codex daemon's layout: a link at the fixed path naming a socket in a private folder.
    const testing::FakeCodexDaemon daemon(codex, home);
    codex.scenario({{"methods", {{"thread/list", {{{"answer", {{"result", {{"data", json::array()}}}}}}}}}}});
    const auto server = client(false);

    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_EQ(request(*server, "thread/list", {{"limit", 100}, {"cursor", nullptr}}),
                  json({{"data", json::array()}}));

    EXPECT_EQ(codex.starts().size(), 1u) << "no child beside the daemon";
    EXPECT_EQ(codex.connections(), 1u) << "one connection served every request";
    const std::vector<json> received = codex.received();
    ASSERT_EQ(received.size(), 5u);
    // The daemon adopts the name of its first client for the conversations it creates: Corvane
    // goes by the name of the daemon's own management client, which it does not adopt.
    EXPECT_EQ(received[0], json::parse(R"({"id":1,"method":"initialize",
                                           "params":{"capabilities":{"experimentalApi":true},
                                                     "clientInfo":{"name":"codex_app_server_daemon",
                                                                   "title":"Corvane","version":"1.0.0"}}})"));
    EXPECT_EQ(received[1], json::parse(R"({"method":"initialized"})"));
    // "cursor" travels as null.
    EXPECT_EQ(received[2],
              json::parse(R"({"id":2,"method":"thread/list","params":{"limit":100,"cursor":null}})"));
    await(server->shutdown());
}

TEST_F(CodexAppServerTest, FakeDaemonAndProxySpeakOnlyWebSocketAsTheRealOnesDo) {
    const testing::FakeCodexDaemon daemon(codex, home);
    const fs::path socket = home / "app-server-control" / "app-server-control.sock";
    EXPECT_EQ(testing::replyToJSONLine(socket), "");
    EXPECT_EQ(codex.refusals(), 1u);

    // The proxy passes bytes unchanged: an upgrade is answered, a JSON line is not.
    fs::create_directories(folder / "proxy");
    const testing::ProgramRun upgraded = testing::runProxy(
        codex.program(), socket, {{"CODEX_HOME", home.string()}}, testing::upgradeRequest, folder / "proxy");
    EXPECT_EQ(upgraded.status, 0);
    EXPECT_TRUE(upgraded.standardOutput.starts_with("HTTP/1.1 101 Switching Protocols\r\n"))
        << upgraded.standardOutput;
    const testing::ProgramRun line = testing::runProxy(
        codex.program(), socket, {{"CODEX_HOME", home.string()}}, testing::initializeLine, folder / "proxy");
    EXPECT_EQ(line.status, 0);
    EXPECT_EQ(line.standardOutput, "");
    EXPECT_EQ(codex.refusals(), 2u);
    EXPECT_EQ(codex.connections(), 1u) << "the upgrade";
}

TEST_F(CodexAppServerTest, ADaemonOfAHomeTooDeepForASocketAddressIsReachedThroughTheLinksTarget) {
    const fs::path deep = folder / std::string(60, 'd') / std::string(60, 'e') / "codex-home";
    ASSERT_GT((deep / "app-server-control" / "app-server-control.sock").string().size(), 108u);
    const testing::FakeCodexDaemon daemon(codex, deep);
    codex.scenario({{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}});
    const auto server =
        std::make_unique<CodexAppServer>(pool.get_executor(), codex.program().string(), deep.string(), false);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_TRUE(CodexControlSocket::accepts(CodexControlSocket::path(deep.string())));
    await(server->shutdown());
}

TEST_F(CodexAppServerTest, ControlSocketMustBeAListeningSocketOfTheUser) {
    const fs::path socketPath = home / "app-server-control" / "app-server-control.sock";
    const auto server = client(false);
    const auto listing = [&] { request(*server, "thread/list"); };

    EXPECT_EQ(outcome(listing), "file error: No such file or directory");

    fs::create_directories(socketPath.parent_path());
    std::ofstream(socketPath) << "not a socket";
    EXPECT_EQ(outcome(listing), "unavailable: Codex control socket is not owned by this user");
    fs::remove(socketPath);

    {
        // A socket that a daemon left behind when it ended.
        const testing::BoundSocket stale(socketPath);
        EXPECT_EQ(outcome(listing), "unavailable: Codex control socket does not accept connections");
    }
    fs::remove(socketPath);

    if (::getuid() == 0) {
        // Only the superuser can give a socket to another user.
        const testing::BoundSocket foreign(socketPath);
        ASSERT_EQ(::chown(socketPath.c_str(), 65534, 65534), 0);
        EXPECT_EQ(outcome(listing), "unavailable: Codex control socket is not owned by this user");
    }
    EXPECT_TRUE(codex.starts().empty());
}

// A daemon that listens and takes no connection, its backlog full: nothing waits for it, neither
// the look at whether it serves nor a request, which fails by its deadline.
TEST_F(CodexAppServerTest, ADaemonWhoseBacklogIsFullIsNeverWaitedFor) {
    const fs::path socketPath = home / "app-server-control" / "app-server-control.sock";
    fs::create_directories(socketPath.parent_path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (int connected = 0; connected == 0 && waiting.size() < 64;) {
        waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        connected = ::connect(waiting.back(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    ASSERT_EQ(errno, EAGAIN) << "the backlog is full";

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CodexControlSocket::accepts(socketPath.string()));
    // The look does not wait for room in the backlog.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The request fails by its deadline, not once the backlog has room: it has none until the end.
    const auto server = client(false, 1s);
    start = std::chrono::steady_clock::now();
    EXPECT_NE(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::hangLimit());
    await(server->shutdown());
    for (const int connection : waiting)
        ::close(connection);
    ::close(listener);
}

TEST_F(CodexAppServerTest, AConnectionTheDaemonDroppedIsMadeAgainByTheNextRequest) {
    codex.scenario(
        {{"launches",
          {{{"methods",
             {{"account/read", {{{"answer", {{"result", paidAccount}}}, {"exitAfterAnswer", true}}}}}}},
           {{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}}}}});
    testing::FakeCodexDaemon daemon(codex, home);
    const auto server = client(false);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    // The daemon dropped the connection after answering; once that is over, the next request
    // finds the connection ended and makes a new one instead of failing.
    testing::eventually([&] { return codex.closings() > 0; });
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_EQ(codex.connections(), 2u);
    EXPECT_THAT(requestLog(), ::testing::ElementsAre("initialize 1", "initialized", "account/read 2",
                                                     "initialize 3", "initialized", "account/read 4"));

    // A daemon that has ended fails the request; one started again serves the next.
    daemon.stop();
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }),
              "unavailable: Codex control socket does not accept connections");
    const testing::FakeCodexDaemon restarted(codex, home);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    await(server->shutdown());
}

TEST_F(CodexAppServerTest, DaemonMessagesAreWholeWebSocketMessagesWithinTheLimit) {
    constexpr std::size_t limit = 8 * 1024 * 1024;
    // Only the cases without an answer wait for the deadline, so only they have a short one.
    const struct {
        const char* name;
        json step;
        std::string outcome;
        std::chrono::milliseconds deadline = 30s;
    } cases[] = {
        {"an answer in fragments, behind a notification",
         {{"before", {{{"method", "configWarning"}}}}, {"answer", {{"result", paidAccount}}}, {"split", 7}},
         "ok"},
        {"an answer of exactly the limit", {{"answer", {{"result", paidAccount}}}, {"padTo", limit}}, "ok"},
        {"an answer one byte over the limit",
         {{"answer", {{"result", paidAccount}}}, {"padTo", limit + 1}},
         "tooLarge"},
        {"a message that is not JSON", {{"raw", "Welcome to codex"}}, "not JSON"},
        {"the answer as a binary message",
         {{"answer", {{"result", paidAccount}}}, {"binary", true}},
         "wire error"},
        {"no answer", {{"silent", true}}, "unavailable: Codex status request timed out", 2s},
        {"an answer to another request only",
         {{"answer", {{"id", "$nextId"}, {"result", paidAccount}}}},
         "unavailable: Codex status request timed out",
         2s},
        // The deadline ends the read, whatever frames keep arriving meanwhile.
        {"a message that never ends",
         {{"fragmentsForever", true}},
         "unavailable: Codex status request timed out",
         2s},
        {"pings and no answer", {{"pingEveryMs", 50}}, "unavailable: Codex status request timed out", 2s},
        // A flood of fragments ends the wait long before the deadline: the work per answer is
        // bounded.
        {"a message in endless one-byte fragments", {{"fragmentFlood", true}}, "wire error"},
    };
    testing::FakeCodexDaemon daemon(codex, home);
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        codex.scenario({{"methods", {{"account/read", {example.step}}}}});
        const auto server = client(false, example.deadline);
        const std::size_t connections = codex.connections();
        EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), example.outcome);
        EXPECT_EQ(codex.connections(), connections + 1);
        if (example.outcome != "ok") {
            // The failed connection was ended: the daemon sees it close.
            testing::eventually([&] { return codex.closings() >= connections + 1; });
            EXPECT_EQ(codex.closings(), connections + 1);
        }
        await(server->shutdown());
    }
}

// A daemon that will not let the connection be made, or made and never answers it, fails the
// request by its deadline; the next request tries again.
TEST_F(CodexAppServerTest, AConnectionTheDaemonRefusesOrNeverAnswersFailsByTheDeadline) {
    const struct {
        const char* name;
        json launch;
        std::string outcome;
    } cases[] = {
        {"refuses the upgrade",
         {{"upgrade", "refuse"}},
         "unavailable: Codex control socket does not accept connections"},
        {"never answers the upgrade", {{"upgrade", "silent"}}, "unavailable: Codex status request timed out"},
        {"upgrades and never answers",
         {{"methods", {{"initialize", {{{"silent", true}}}}}}},
         "unavailable: Codex status request timed out"},
    };
    testing::FakeCodexDaemon daemon(codex, home);
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        codex.scenario(example.launch);
        const auto server = client(false, phaseDeadline);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), example.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * phaseDeadline)
            << "one deadline, from the request";
        await(server->shutdown());
    }
}

// A request that finds its connection dropped connects again within its own deadline: a daemon
// that takes the new connection and never answers its upgrade fails the request by then.
TEST_F(CodexAppServerTest, ARequestThatConnectsAgainFailsByItsOwnDeadline) {
    codex.scenario(
        {{"launches",
          {{{"methods",
             {{"account/read", {{{"answer", {{"result", paidAccount}}}, {"exitAfterAnswer", true}}}}}}},
           {{"upgrade", "silent"}}}}});
    testing::FakeCodexDaemon daemon(codex, home);
    const auto server = client(false, phaseDeadline);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    testing::eventually([&] { return codex.closings() > 0; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }),
              "unavailable: Codex status request timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * phaseDeadline)
        << "one deadline, from the request";
    await(server->shutdown());
}

// A daemon that floods the connection with pings: the wait for the answer ends early, after a
// few of them, and the flood costs the client little work while it lasts. The deadline is long, so
// that a wait that ran to it is told apart from one the flood ended on a busy machine too, and a
// client that worked through the flood for all of it would spend far more than a tenth of it.
TEST_F(CodexAppServerTest, APingFloodEndsTheWaitAndCostsLittle) {
    codex.scenario({{"methods", {{"account/read", {{{"pingFlood", true}}}}}}});
    testing::FakeCodexDaemon daemon(codex, home);
    constexpr std::chrono::milliseconds deadline = 20s;
    const auto server = client(false, deadline);
    const auto processorTime = [] {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = std::chrono::steady_clock::now();
    const auto busyBefore = processorTime();
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "wire error");
    EXPECT_LT(std::chrono::steady_clock::now() - start, deadline);
    EXPECT_LT(processorTime() - busyBefore, deadline / 10) << "a tenth of a core over the deadline";
    await(server->shutdown());
}

// Requests wait for their turn within their own deadline: one made while another runs into its
// deadline fails by its own, not by the other's and then its own.
TEST_F(CodexAppServerTest, ARequestBehindOneThatRunsIntoItsDeadlineFailsByItsOwn) {
    codex.scenario({{"methods", {{"initialize", {{{"silent", true}}}}}}});
    testing::FakeCodexDaemon daemon(codex, home);
    // The head start is short beside the deadline, so that the rest of the first request's
    // deadline leaves a wide margin between the two outcomes.
    constexpr auto deadline = 10s;
    constexpr auto headStart = 1s;
    const auto server = client(false, deadline);
    const auto firstMade = std::chrono::steady_clock::now();
    auto first = testing::launch(pool.get_executor(), server->accountIdentity());
    testing::eventually([&] { return codex.connections() > 0; });
    std::this_thread::sleep_for(headStart);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }),
              "unavailable: Codex status request timed out");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, deadline - 50ms);
    // Waiting out the rest of the first request's deadline and then a whole one of its own would
    // take at least this long; the head start is what it was, however much the machine stretched it.
    EXPECT_LT(waited, (deadline - (start - firstMade)) + deadline);
    EXPECT_EQ(outcome([&] { first.get(); }), "unavailable: Codex status request timed out");
    await(server->shutdown());
}

TEST_F(CodexAppServerTest, HandshakeAcceptsOnlyTheClientsOwnHome) {
    fs::create_symlink(home, folder / "home-link");
    fs::create_directories(folder / "other-home");
    const struct {
        const char* name;
        std::string answered;
        std::string outcome;
    } cases[] = {
        {"the same home through a link", (folder / "home-link").string(), "ok"},
        {"the same home with \".\" components", (home / "." / ".").string() + "/", "ok"},
        {"another home", (folder / "other-home").string(),
         "unavailable: Codex returned a different home; connection refused"},
        {"a relative path", "codex-home", "unavailable: Codex returned a different home; connection refused"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        fs::remove(codex.program().parent_path() / "codex-log.jsonl");
        codex.scenario({{"codexHome", example.answered},
                        {"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}});
        const auto server = client(true);
        EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), example.outcome);
        ASSERT_EQ(codex.starts().size(), 1u);
        if (example.outcome != "ok") {
            // Refused: the child was stopped and reaped before the failure was reported.
            EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
            EXPECT_EQ(codex.received().size(), 1u) << "nothing beyond the handshake was sent";
        }
        await(server->shutdown());
    }
}

TEST_F(CodexAppServerTest,
       AnswerIsFoundBehindNotificationsAndOlderAnswersAndTwoAnswersInOneWriteServeTwoRequests) {
    codex.scenario({{"methods",
                     {{"account/read",
                       {{{"before",
                          {{{"method", "configWarning"}, {"params", {{"summary", "no sandbox"}}}},
                           {{"id", "$olderId"}, {"result", {{"account", nullptr}}}}}},
                         // The rate-limit answer comes with this one, in the same write.
                         {"after", {{{"id", "$nextId"}, {"result", rateLimits}}}},
                         {"answer", {{"result", paidAccount}}}}}},
                      {"account/rateLimits/read", {{{"silent", true}}}}}}});
    const auto server = client(true);
    const WorkAllowance allowance = await(server->allowance(Date{100}));
    ASSERT_EQ(allowance.windows.size(), 1u);
    EXPECT_EQ(allowance.windows[0].name, "codex/primary");
    EXPECT_EQ(allowance.accountID, "acct-1");
}

TEST_F(CodexAppServerTest, LinesArrivingInPiecesAreJoined) {
    codex.scenario({{"methods",
                     {{"account/read",
                       {{{"before", {{{"method", "remoteControl/status/changed"}}}},
                         {"answer", {{"result", paidAccount}}},
                         {"split", 7}}}}}}});
    const auto server = client(true);
    EXPECT_EQ(await(server->accountIdentity()).id, "acct-1");
}

TEST_F(CodexAppServerTest, AnAnswerWithAStringIdIsNoAnswer) {
    codex.scenario(
        {{"methods", {{"account/read", {{{"answer", {{"id", "$idText"}, {"result", paidAccount}}}}}}}}});
    const auto server = client(true, 1s);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }),
              "unavailable: Codex status request timed out");
    ASSERT_EQ(codex.starts().size(), 1u);
    EXPECT_THAT(requestLog(), ::testing::ElementsAre("initialize 1", "initialized", "account/read 2"))
        << "the handshake was answered in time";
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
}

TEST_F(CodexAppServerTest, ARefusedRequestKeepsTheChildForTheNextRequest) {
    codex.scenario({{"methods",
                     {{"account/read",
                       {{{"answer", {{"error", {{"code", -32600}, {"message", "thread not found: 42"}}}}}},
                        {{"answer", {{"error", {{"code", -32600}}}}}},
                        {{"answer", {{"error", "denied"}}}},
                        {{"answer", {{"error", nullptr}, {"result", paidAccount}}}}}}}}});
    const auto server = client(true);
    const auto identity = [&] { await(server->accountIdentity()); };
    EXPECT_EQ(outcome(identity), "unavailable: thread not found: 42");
    EXPECT_EQ(outcome(identity), "unavailable: Codex rejected the request");
    EXPECT_EQ(outcome(identity), "unavailable: Codex rejected the request");
    EXPECT_EQ(outcome(identity), "ok");
    EXPECT_EQ(codex.starts().size(), 1u) << "the same child answered every request";
}

TEST_F(CodexAppServerTest, RequestIdsKeepCountingAcrossRestartsOfTheChild) {
    codex.scenario({{"launches",
                     {{{"methods", {{"account/read", {{{"exit", 3}}}}}}},
                      {{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}}}}});
    const auto server = client(true);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "unavailable: Codex connection closed");
    ASSERT_EQ(codex.starts().size(), 1u);
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid)) << "the ended child was reaped";

    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_THAT(requestLog(), ::testing::ElementsAre("initialize 1", "initialized", "account/read 2",
                                                     "initialize 3", "initialized", "account/read 4"));
}

TEST_F(CodexAppServerTest, AChildThatEndedBetweenRequestsIsReplacedByTheNextRequest) {
    codex.scenario(
        {{"methods",
          {{"account/read", {{{"answer", {{"result", paidAccount}}}, {"exitAfterAnswer", true}}}}}}});
    const auto server = client(true);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    // The first child ends of its own accord; wait until its supervisor has reaped it.
    testing::eventually([&] { return !testing::processExists(codex.starts()[0].pid); });
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_EQ(codex.starts().size(), 2u);
}

TEST_F(CodexAppServerTest, BufferHoldsEightMebibytesWithoutALineFeedAndNotAByteMore) {
    constexpr std::size_t limit = 8 * 1024 * 1024;
    // The whole line is in before its line feed comes.
    codex.scenario(
        {{"methods",
          {{"account/read",
            {{{"answer", {{"result", paidAccount}}}, {"padTo", limit}, {"lineFeedAfterMs", 100}}}}}}});
    const auto server = client(true);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok");
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "ok") << "the same child answers again";
    ASSERT_EQ(codex.starts().size(), 1u);

    const auto second = client(true);
    fs::remove(codex.program().parent_path() / "codex-log.jsonl");
    codex.scenario(
        {{"methods",
          {{"account/read",
            {{{"answer", {{"result", paidAccount}}}, {"padTo", limit + 1}, {"lineFeed", false}}}}}}});
    EXPECT_EQ(outcome([&] { await(second->accountIdentity()); }), "tooLarge");
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
}

TEST_F(CodexAppServerTest, ALineThatIsNotJSONClosesTheConnection) {
    codex.scenario({{"methods", {{"account/read", {{{"raw", "Welcome to codex\n"}}}}}}});
    const auto server = client(true);
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "not JSON");
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
}

TEST_F(CodexAppServerTest, AStoppedClientStartsNothing) {
    const auto server = client(true);
    await(server->shutdown());
    EXPECT_EQ(outcome([&] { await(server->accountIdentity()); }), "unavailable: Codex reader is stopped");
    EXPECT_EQ(outcome([&] { await(server->allowance(Date{0})); }), "unavailable: Codex reader is stopped");
    EXPECT_TRUE(codex.starts().empty());
}

TEST_F(CodexAppServerTest, AccountOnlyClientRefusesConversationsBeforeStartingAChild) {
    const auto server = client(true);
    EXPECT_EQ(outcome([&] {
                  request(*server, "thread/list", {{"cursor", nullptr}});
              }),
              "unavailable: The account-only client cannot access conversations");
    EXPECT_TRUE(codex.starts().empty());
}

TEST_F(CodexAppServerTest, CloseEndsAndReapsTheChildAndTheNextRequestStartsAnother) {
    codex.scenario({{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}}}}}}});
    const auto server = client(true);
    await(server->accountIdentity());
    await(server->close());
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid)) << "no zombie is left";
    await(server->accountIdentity());
    EXPECT_EQ(codex.starts().size(), 2u);
}

TEST_F(CodexAppServerTest, RequestsWaitForTheirTurnAndGoInOrder) {
    codex.scenario(
        {{"methods", {{"account/read", {{{"answer", {{"result", paidAccount}}}, {"split", 50}}}}}}});
    const auto server = client(true);
    std::vector<std::future<CodexAccountIdentity>> identities;
    for (int index = 0; index < 4; ++index)
        identities.push_back(testing::launch(pool.get_executor(), server->accountIdentity()));
    for (auto& identity : identities)
        EXPECT_EQ(identity.get().id, "acct-1");
    // Each request was answered before the next was sent.
    EXPECT_THAT(requestLog(), ::testing::ElementsAre("initialize 1", "initialized", "account/read 2",
                                                     "account/read 3", "account/read 4", "account/read 5"));
}

TEST_F(CodexAppServerTest, RequestsToASubstituteDoNotOverlap) {
    std::vector<std::string> events;
    const auto server = std::make_unique<CodexAppServer>(
        pool.get_executor(), codex.program().string(), home.string(), true,
        [&events](std::string method, JSONValue) -> asio::awaitable<JSONValue> {
            events.push_back("begin " + method);
            asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
            co_await pause.async_wait(asio::use_awaitable);
            events.push_back("end " + method);
            co_return JSONValue(paidAccount);
        });
    std::vector<std::future<JSONValue>> answers;
    for (int index = 0; index < 3; ++index)
        answers.push_back(testing::launch(pool.get_executor(), server->request("account/read", JSONValue())));
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), JSONValue(paidAccount));
    EXPECT_THAT(events, ::testing::ElementsAre("begin account/read", "end account/read", "begin account/read",
                                               "end account/read", "begin account/read", "end account/read"));
}

TEST_F(CodexAppServerTest, ShutdownEndsARequestInProgress) {
    codex.scenario({{"methods", {{"account/read", {{{"silent", true}}}}}}});
    const auto server = client(true, 20s);
    auto pending = testing::launch(pool.get_executor(), server->accountIdentity());
    ASSERT_TRUE(testing::eventually([&] { return codex.received().size() >= 3; }, 5ms));
    await(server->shutdown());
    ASSERT_EQ(pending.wait_for(testing::hangLimit()), std::future_status::ready);
    EXPECT_EQ(outcome([&] { pending.get(); }), "unavailable: Codex connection closed");
    EXPECT_FALSE(testing::processExists(codex.starts()[0].pid));
}

// The one test of the real answer deadline: 8 seconds on the monotonic clock.
TEST_F(CodexAppServerTest, SilentChildRunsIntoTheEightSecondDeadline) {
    codex.scenario({{"methods", {{"account/read", {{{"silent", true}}}}}}});
    const auto server =
        std::make_unique<CodexAppServer>(pool.get_executor(), codex.program().string(), home.string(), true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { await(server->accountIdentity(), 30s); }),
              "unavailable: Codex status request timed out");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 8s);
    // One deadline for the whole request, its child's start and handshake included.
    EXPECT_LT(waited, 12s);
}

TEST_F(CodexAppServerTest, InjectedRequestFunctionStandsInForTheChild) {
    std::vector<std::string> methods;
    const auto server = std::make_unique<CodexAppServer>(
        pool.get_executor(), codex.program().string(), home.string(), false,
        [&methods](std::string method, JSONValue) -> asio::awaitable<JSONValue> {
            methods.push_back(method);
            if (method == "account/read")
                co_return JSONValue(paidAccount);
            throw Refusal::invalid("substitute failure");
        });
    EXPECT_EQ(await(server->accountIdentity()).id, "acct-1");
    EXPECT_EQ(outcome([&] { await(server->allowance(Date{0})); }), "invalid: substitute failure");
    EXPECT_THAT(methods, ::testing::ElementsAre("account/read", "account/read", "account/rateLimits/read"));
    EXPECT_TRUE(codex.starts().empty()) << "no child and no control socket check";
}

// The client goes while its request waits for an answer that never comes, on either road: the
// request ends with the connection, the child is reaped, the daemon sees its connection close.
TEST_F(CodexAppServerTest, DestroyingTheClientInTheMiddleOfARequestEndsItAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        bool accountOnly;
        std::string method;
    };
    for (const Case& road : {Case{"child", true, "account/read"}, Case{"daemon", false, "thread/list"}}) {
        SCOPED_TRACE(road.name);
        codex.scenario({{"methods", {{road.method, {{{"silent", true}}}}}}});
        std::optional<testing::FakeCodexDaemon> daemon;
        if (!road.accountOnly)
            daemon.emplace(codex, home);
        const std::size_t startsBefore = codex.starts().size();
        const std::size_t closingsBefore = codex.closings();

        // A deadline the test never reaches: only the destruction ends the request.
        auto server = client(road.accountOnly, 1h);
        std::future<JSONValue> pending =
            testing::launch(pool.get_executor(), server->request(road.method, JSONValue(json::object())));
        ASSERT_TRUE(testing::eventually([&] {
            const std::vector<std::string> methods = testing::requestedMethods(codex);
            return std::ranges::find(methods, road.method) != methods.end();
        }));
        server.reset();

        ASSERT_EQ(pending.wait_for(testing::hangLimit()), std::future_status::ready);
        EXPECT_EQ(outcome([&] { pending.get(); }), "unavailable: Codex connection closed");
        if (road.accountOnly) {
            ASSERT_EQ(codex.starts().size(), startsBefore + 1);
            const pid_t child = codex.starts().back().pid;
            EXPECT_TRUE(testing::eventually([&] { return !testing::processExists(child); }))
                << "the child is reaped";
        } else {
            EXPECT_TRUE(testing::eventually([&] { return codex.closings() == closingsBefore + 1; }))
                << "the daemon's connection is closed";
            daemon->stop();
        }
        EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
    }
}

// The child's output stays open after the child has ended, held by a process it started in a
// session of its own, which the stop of the child's group does not reach. A request that is
// interrupted (by a shutdown here, by its deadline or by the client's end alike) still ends at
// once: the client stops reading rather than waiting for the output's end.
TEST_F(CodexAppServerTest, AnInterruptedRequestEndsWhileAProcessTheChildStartedHoldsItsOutput) {
    const fs::path program = folder / "holding" / "codex";
    const fs::path held = folder / "holding" / "held";
    fs::create_directories(program.parent_path());
    // The mark is made in the new session, once the stop of the child's group can no longer
    // reach the process that holds the output.
    const std::string holder = "/bin/sh -c \"echo > '" + held.string() + "'; exec /bin/sleep 300\"";
    std::ofstream(program) << "#!/bin/sh\n/usr/bin/setsid " << holder << " &\nexec /bin/cat > /dev/null\n";
    fs::permissions(program, fs::perms::owner_all);

    const auto server = std::make_unique<CodexAppServer>(pool.get_executor(), program.string(), home.string(),
                                                         true, CodexAppServer::RequestFunction{}, 1h);
    std::future<JSONValue> pending =
        testing::launch(pool.get_executor(), server->request("account/read", JSONValue(json::object())));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(held); }));
    await(server->shutdown());

    ASSERT_EQ(pending.wait_for(testing::hangLimit()), std::future_status::ready);
    EXPECT_EQ(outcome([&] { pending.get(); }), "unavailable: Codex connection closed");
    // The child has been reaped; what is left is the process it started, which holds the output.
    EXPECT_THAT(orphans.leftBehind(), ::testing::ElementsAre(::testing::HasSubstr("/bin/sleep 300")));
}

} // namespace
} // namespace corvane::codexAppServerTests
