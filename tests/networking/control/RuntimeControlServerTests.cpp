/*
 * Drives a RuntimeControlServer over real local sockets and checks both what a client gets back
 * and which commands reached the handler. A test first sets how the shared FakeHandler answers, or
 * holds it, may replace the fixture's server with one of shorter timeouts, and only then starts
 * the server. Commands come either from WorkerClient, which adds its own checks and retries, or
 * from a RawClient, which sends text the real client would not produce and can stay silent or
 * leave a reply unread. Held commands keep connections occupied until the handler is released,
 * which is how the tests on full and stopping servers fix the moment they look at.
 */
#include "domain/core/Refusal.hpp"
#include "domain/core/WireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "networking/control/ControlPeer.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "networking/control/WorkerClient.hpp"
#include "platform/files/FileError.hpp"
#include "tests/networking/WireFailure.hpp"
#include "tests/networking/control/ControlTestSupport.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace corvane::runtimeControlServerTests {
namespace {

using namespace corvane::testing;

// The sentence of what the call threw; empty when it threw nothing.
template <class Call>
std::string sentenceOf(Call&& call) {
    // Turning the exception into a value lets calls on std::async threads report through their
    // future: get() then yields text to compare and rethrows nothing derived from std::exception.
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Uses lstat, so a symbolic link is judged itself and not its target. The mask drops the file type
// and keeps the permission bits: a socket's 0140600 becomes 0600. A path that cannot be read gives
// 0, which does not match the mode expected of a live socket.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Holds one unstarted server on a private run folder. Tests that need another socket or another
// peer check build further servers with makeServer; these share the pool and the handler, so
// handler.commands() gathers the commands of them all.
class RuntimeControlServerTest : public ::testing::Test {
protected:
    // The permissions are set explicitly because create_directory is subject to the umask. They
    // matter: start() refuses a folder that others can write to, as the test with mode 0777 shows.
    RuntimeControlServerTest() {
        std::filesystem::create_directory(runFolder);
        std::filesystem::permissions(runFolder, std::filesystem::perms::owner_all);
    }
    ~RuntimeControlServerTest() override {
        // Nothing may still call the handler once the test is over.
        handler.release();
        // A test may end early with the handler held, so the release has to come before this wait
        // or the wait would not finish. Some tests have already stopped the server and others
        // never started it. A WireError must not leave a destructor, where it would end the whole
        // test program.
        try {
            stopAndWait(*server);
        } catch (const WireError&) {
        }
    }

    // Only builds the server; nothing touches the socket path until start(). That is why a test
    // may make a second server for a path already in use, or for a folder that does not exist, and
    // watch start() fail.
    std::unique_ptr<RuntimeControlServer>
    makeServer(const std::filesystem::path& socket,
               RuntimeControlServer::Authenticate authenticate = controlPeerAccess,
               ServerTimeouts timeouts = {.reply = RuntimeControlServer::replyTimeout}) {
        return std::make_unique<RuntimeControlServer>(pool.get_executor(), socket, handler.handler(),
                                                      std::move(authenticate), timeouts);
    }

    // Starts whichever server the member holds at that moment, so a test that wants other timeouts
    // assigns its own server first.
    void start() { server->start(); }

    // As many clients as the server serves at once, each with a command the held handler has
    // begun.
    std::vector<std::unique_ptr<RawClient>> fillWithHeldClients() {
        // Needs the handler held and the server started beforehand. The clients are returned so
        // that their connections stay in use and their replies can be read after the release.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (std::size_t i = 0; i < RuntimeControlServer::maximumClients; ++i) {
            clients.push_back(std::make_unique<RawClient>(socketPath));
            EXPECT_TRUE(clients.back()->send(R"({"snapshot":{}})"));
        }
        // Connecting is not enough: without this wait a further client could arrive before the
        // places are taken, and the tests of a full server would depend on timing.
        EXPECT_TRUE(handler.awaitRunning(RuntimeControlServer::maximumClients));
        return clients;
    }
    void stopAndWait(RuntimeControlServer& stopping) { blockOn(pool.get_executor(), stopping.stopAndWait()); }

    // The reply the server sends to a raw client's body.
    ControlReply replyTo(std::string_view body) {
        // Takes the body as text, so that malformed commands can be sent which a WorkerCommand
        // could not express. Use it only where a reply is expected; tests of closed connections
        // use failureToReceive instead.
        RawClient client(socketPath);
        client.send(body);
        return json::decodeText<ControlReply>(client.receive());
    }

    // The order of these members matters. The server's initialiser uses the pool, the path and the
    // handler, so it comes last; destruction runs in reverse, so the server goes before the
    // handler it calls and the pool goes after everything that runs on it.
    boost::asio::thread_pool pool{2};
    TemporaryDirectory home;
    std::filesystem::path runFolder = home / "run";
    std::filesystem::path socketPath = runFolder / "control.sock";
    FakeHandler handler;
    // Built before the constructor's body creates the run folder, which works because the folder
    // is first needed by start().
    std::unique_ptr<RuntimeControlServer> server = makeServer(socketPath);
};

TEST_F(RuntimeControlServerTest, PerformsACommandOfThisProgram) {
    start();
    // Checked while the server runs, since stopping removes the socket file.
    EXPECT_EQ(modeOf(socketPath), 0600u);
    EXPECT_TRUE(std::filesystem::exists(runFolder / "control.sock.lock"));

    // The test program talks to itself: the same user running the same program file.
    const WorkerCommand command = workerCommand::Schedule{ChatDesignation("thread-1"), "go on", 30};
    EXPECT_EQ(WorkerClient::call(command, socketPath), workerSnapshot());
    // Compared before the next request, which would add a second command to the list. Equality
    // shows that thread, message and minutes survived the encoding and decoding.
    EXPECT_EQ(handler.commands(), std::vector<WorkerCommand>{command});
    EXPECT_EQ(replyTo(R"({"snapshot":{}})"), ControlReply{.snapshot = workerSnapshot()});
}

TEST_F(RuntimeControlServerTest, OneServerPerSocketAndARunFolderThatIsNeverCreated) {
    start();
    // First the same object is started twice, then another object on the same path. Both are
    // refused, and the checks after them show that a refused start leaves the running server's
    // socket in place and answering.
    EXPECT_EQ(failureOf([&] { server->start(); }), WireError::unavailable);
    const auto second = makeServer(socketPath);
    EXPECT_EQ(failureOf([&] { second->start(); }), WireError::unavailable);
    EXPECT_TRUE(std::filesystem::is_socket(socketPath));
    EXPECT_EQ(WorkerClient::call(workerCommand::Snapshot{}, socketPath), workerSnapshot());

    const std::filesystem::path missing = home / "missing";
    const auto withoutFolder = makeServer(missing / "control.sock");
    // A folder that does not exist is reported as a file error, unlike the refusals around it,
    // which are WireError::unavailable.
    EXPECT_THROW(withoutFolder->start(), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::filesystem::create_directory(home / "open");
    std::filesystem::permissions(home / "open", std::filesystem::perms(0777));
    const auto sharedFolder = makeServer(home / "open" / "control.sock");
    EXPECT_EQ(failureOf([&] { sharedFolder->start(); }), WireError::unavailable);

    stopAndWait(*server);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // The lock file outlives the server, unlike the socket. Were it removed, one process could
    // hold a lock on the unlinked file while another locked a new one under the same name.
    EXPECT_TRUE(std::filesystem::exists(runFolder / "control.sock.lock"));
}

TEST_F(RuntimeControlServerTest, ServesALongPathAndNeverLocksThroughASymbolicLink) {
    // Over the 107 bytes of a local socket address: both ends go through the folder's descriptor.
    const std::filesystem::path deep = home / std::string(120, 'x');
    // The folder's name alone is 120 bytes, so the path is over the limit wherever the temporary
    // directory lies.
    std::filesystem::create_directory(deep);
    std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
    const auto farServer = makeServer(deep / "control.sock");
    farServer->start();
    EXPECT_EQ(WorkerClient::call(workerCommand::Snapshot{}, deep / "control.sock"), workerSnapshot());
    stopAndWait(*farServer);

    const std::filesystem::path target = home / "target.lock";
    // The link points at a file that does not exist. Opening the lock through it with creation
    // allowed would create the target, so the target's absence afterwards shows that the link was
    // not followed.
    std::filesystem::create_symlink(target, runFolder / "control.sock.lock");
    EXPECT_EQ(failureOf([&] { server->start(); }), WireError::unavailable);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(RuntimeControlServerTest, FailuresBecomeIssueReplies) {
    // Only Discover fails here. Any other command that reached the handler would succeed, so the
    // malformed bodies below can get their issue only from the server's decoding.
    handler.setAnswer([](const WorkerCommand& command) -> WorkerSnapshot {
        if (std::holds_alternative<workerCommand::Discover>(command))
            throw Refusal::unavailable("Codex is not installed");
        return workerSnapshot();
    });
    start();
    struct Case {
        const char* name;
        std::string body;
    };
    // The two commands in the third case are each valid alone; it is their combination that must
    // be refused.
    const std::vector<Case> cases{
        {"not JSON", "snapshot"},
        {"no command", R"({"unknown":{}})"},
        {"two commands", R"({"snapshot":{},"discover":{}})"},
        {"bad payload", R"({"schedule":{"thread":"t","message":"m","minutes":"soon"}})"},
    };
    for (const auto& c : cases) {
        const ControlReply reply = replyTo(c.body);
        EXPECT_FALSE(reply.snapshot) << c.name;
        // A reply with no issue at all becomes the empty string and fails like an empty one.
        EXPECT_FALSE(reply.issue.value_or("").empty()) << c.name;
    }
    // Has to come before the Discover call below, which does reach the handler.
    EXPECT_TRUE(handler.commands().empty());

    // The handler's own sentence reaches the headless client unchanged.
    try {
        // The sentence travels as Refusal, then as the reply's issue, then as a Refusal again,
        // thrown by the client.
        WorkerClient::call(workerCommand::Discover{}, socketPath);
        ADD_FAILURE() << "the call succeeded";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Codex is not installed");
    }
}

TEST_F(RuntimeControlServerTest, AnEmptyFrameIsToldThatItIsEmpty) {
    start();
    // Framed as every message is: a length of 0 and nothing after it.
    EXPECT_EQ(replyTo(""),
              ControlReply{.issue = "The message is empty: a frame must carry at least one byte."});
    EXPECT_TRUE(handler.commands().empty());
}

TEST_F(RuntimeControlServerTest, AClientThatSendsNothingIsToldItTimedOut) {
    // The time a client has for its command, shortened from its 2 s.
    server = makeServer(socketPath, controlPeerAccess, {.request = 300ms});
    // The fixture's first server was never started, so the replacement finds the path free.
    start();
    RawClient silent(socketPath);
    const auto connected = SteadyClock::now();
    const auto reply = json::decodeText<ControlReply>(silent.receive());
    EXPECT_GE(secondsSince(connected), 0.3);
    // The timeout is told in a proper reply frame and not just by closing the connection.
    EXPECT_EQ(reply.issue, std::string(WireError(WireError::timeout).what()));
    EXPECT_TRUE(handler.commands().empty());
}

TEST_F(RuntimeControlServerTest, AReplyOverOneMebibyteCarriesTheCommandsResultInsteadOfTheSnapshot) {
    // A snapshot whose reply is exactly `size` bytes of JSON, padded through its issue text, with
    // the pending action a schedule made first.
    const auto snapshotOfReplySize = [](std::size_t size) {
        WorkerSnapshot snapshot = workerSnapshot();
        snapshot.actions.insert(snapshot.actions.begin(),
                                ContinuationAction{.id = *Uuid::parse("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01"),
                                                   .thread = ConversationRef::fromKey("thread-1"),
                                                   .name = std::nullopt,
                                                   .message = "go on",
                                                   .failureID = std::nullopt,
                                                   .due = Date{10},
                                                   .date = Date{10},
                                                   .state = ContinuationState::pending,
                                                   .reason = "Scheduled"});
        // The issue is set to an empty string before measuring so that its key and quotes are
        // already counted. Each 'x' then adds exactly one byte, as it needs no escaping: with 1000
        // bytes bare and a wanted size of 5000, 4000 are added. The wanted size must not be below
        // the bare one, or the unsigned subtraction wraps.
        snapshot.issue = "";
        const std::size_t bare = json::encodeText(ControlReply{.snapshot = snapshot}).size();
        snapshot.issue = std::string(size - bare, 'x');
        return snapshot;
    };
    const WorkerSnapshot largest = snapshotOfReplySize(RuntimeControlServer::maximumBytes);
    // Confirms the padding sum first, because the cases below rest on one reply of exactly the
    // limit and one a single byte over it.
    ASSERT_EQ(json::encodeText(ControlReply{.snapshot = largest}).size(), RuntimeControlServer::maximumBytes);
    const WorkerSnapshot tooLarge = snapshotOfReplySize(RuntimeControlServer::maximumBytes + 1);
    // One whose Cursor part alone is over the limit: the result is told without it.
    WorkerSnapshot cursorTooLarge = workerSnapshot();
    cursorTooLarge.cursor = CursorSnapshot{.issue = std::string(RuntimeControlServer::maximumBytes, 'c')};
    // A snapshot command gets the largest reply that fits, Discover the one with the oversized
    // Cursor part, and the others, here schedule and stop, the one that is a byte too large.
    handler.setAnswer([&](const WorkerCommand& command) {
        if (std::holds_alternative<workerCommand::Snapshot>(command))
            return largest;
        return std::holds_alternative<workerCommand::Discover>(command) ? cursorTooLarge : tooLarge;
    });
    start();
    const std::string limitIssue = "Response exceeds the control limit";

    EXPECT_EQ(WorkerClient::call(workerCommand::Snapshot{}, socketPath), largest);
    const WorkerCommand schedule = workerCommand::Schedule{ChatDesignation("thread-1"), "go on", 30};
    // request() hands back the whole reply, issue and result together, whereas call() further down
    // throws the issue because it has no snapshot to return.
    const ControlReply scheduled = WorkerClient::request(schedule, socketPath);
    // The expected action is the first in the list, where the snapshot builder inserted it.
    EXPECT_EQ(scheduled, (ControlReply{.issue = limitIssue,
                                       .result = CommandResult{.action = tooLarge.actions.front().id,
                                                               .configuration = tooLarge.configuration}}));
    EXPECT_EQ(sentenceOf([&] { (void)WorkerClient::call(schedule, socketPath); }), limitIssue)
        << "a caller that needs the snapshot is told why there is none";
    // Stop is answered with the very snapshot that schedule got, pending action included, so the
    // absent action is due to the command and not to the snapshot.
    const ControlReply stopped = replyTo(R"({"stop":{}})");
    ASSERT_TRUE(stopped.result);
    EXPECT_FALSE(stopped.result->action) << "only a send or schedule makes an action";
    EXPECT_EQ(replyTo(R"({"discover":{}})"),
              (ControlReply{.issue = limitIssue,
                            .result = CommandResult{.configuration = cursorTooLarge.configuration}}));
}

// The snapshot answered to a status: one of nearly a mebibyte, more than the socket holds while
// its client reads nothing. Every other command is answered the small snapshot.
WorkerSnapshot largeStatusAnswer(const WorkerCommand& command) {
    // The 1024 bytes left over make room for the rest of the JSON, so the reply stays within the
    // limit and is sent as a snapshot. The answer depends on the command alone, so a test can call
    // this again to get the expected value.
    WorkerSnapshot snapshot = workerSnapshot();
    if (std::holds_alternative<workerCommand::Snapshot>(command))
        snapshot.issue = std::string(RuntimeControlServer::maximumBytes - 1024, 'x');
    return snapshot;
}

TEST_F(RuntimeControlServerTest, ClientsThatDoNotReadTheirRepliesAreCutOffAndTheirPlacesFreed) {
    // The time a reply's write may take, shortened from the client's 15 s.
    server = makeServer(socketPath, controlPeerAccess, {.reply = 200ms});
    handler.setAnswer(largeStatusAnswer);
    start();
    std::vector<std::unique_ptr<RawClient>> silent;
    // These clients send and then read nothing. Each reply fills the socket's buffer and its write
    // stalls until the 200 ms are over.
    for (std::size_t i = 0; i < RuntimeControlServer::maximumClients; ++i) {
        silent.push_back(std::make_unique<RawClient>(socketPath));
        ASSERT_TRUE(silent.back()->send(R"({"snapshot":{}})"));
    }
    for (const auto& client : silent) {
        EXPECT_TRUE(client->hungUp()) << "the connection is still open";
        // What the socket held of the reply is there, and then the connection's end.
        EXPECT_EQ(client->failureToReceive(), WireError::unavailable);
    }
    // Every place is free again: the server answers as many clients as it serves at once.
    std::vector<std::future<std::string>> calls;
    // Stop gets the small snapshot, so these replies do not stall. The fake handler only records
    // the command, so the server keeps running. Each call has its own thread, so that they compete
    // for places at the same time.
    for (std::size_t i = 0; i < RuntimeControlServer::maximumClients; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            return sentenceOf([&] { (void)WorkerClient::call(workerCommand::Stop{}, socketPath); });
        }));
    for (auto& call : calls)
        EXPECT_EQ(call.get(), "");
}

TEST_F(RuntimeControlServerTest, AClientThatReadsLateWithinItsOwnWaitGetsItsWholeReply) {
    // Uses the fixture's own server with the default reply timeout. That timeout has to be longer
    // than the sleep below, a frame's usual write limit plus one second, for the reply to survive.
    handler.setAnswer(largeStatusAnswer);
    start();
    RawClient late(socketPath);
    ASSERT_TRUE(late.send(R"({"snapshot":{}})"));
    // Longer than a frame's write takes at most elsewhere, well within the client's wait.
    std::this_thread::sleep_for(SocketFraming::writeTimeout + 1s);
    // Decoding succeeds only if the whole frame arrived, including the part that was still waiting
    // to be written during the sleep.
    const auto reply = json::decodeText<ControlReply>(late.receive());
    EXPECT_EQ(reply.snapshot, largeStatusAnswer(workerCommand::Snapshot{}));
}

TEST_F(RuntimeControlServerTest, TheSeventeenthClientIsClosedWithoutAReply) {
    // Held before the start, so that no command can finish and free its place early.
    handler.hold();
    start();
    const std::vector<std::unique_ptr<RawClient>> clients = fillWithHeldClients();

    RawClient seventeenth(socketPath);
    // The result of the send is ignored: the server may close the connection before or after the
    // bytes are written. What counts is that reading finds no reply.
    seventeenth.send(R"({"snapshot":{}})");
    EXPECT_EQ(seventeenth.failureToReceive(), WireError::unavailable);

    handler.release();
    for (const auto& client : clients)
        EXPECT_EQ(json::decodeText<ControlReply>(client->receive()).snapshot, workerSnapshot());
    // The count equals the held clients alone, so the command of the one turned away did not reach
    // the handler.
    EXPECT_EQ(handler.commands().size(), RuntimeControlServer::maximumClients);
}

TEST_F(RuntimeControlServerTest, AClientTurnedAwayByAFullServerTriesAgainAndNeverSendsTwice) {
    handler.hold();
    start();
    const std::vector<std::unique_ptr<RawClient>> clients = fillWithHeldClients();

    // Within its retry time the client is served once a place is free.
    const WorkerCommand discover = workerCommand::Discover{};
    auto served = std::async(std::launch::async, [&] { return WorkerClient::call(discover, socketPath); });
    // After 300 ms the call has neither returned nor failed: it is still trying for a place.
    EXPECT_EQ(served.wait_for(300ms), std::future_status::timeout);
    // Past it, it says that Corvane is busy, having been performed nowhere.
    const WorkerCommand cancel = workerCommand::Cancel{*Uuid::parse("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A07")};
    EXPECT_EQ(sentenceOf([&] { (void)WorkerClient::call(cancel, socketPath, {.busyRetry = 200ms}); }),
              WorkerClient::busyText);
    // Frees the places for the waiting Discover. The cancel has already given up by now, so it
    // cannot slip in.
    handler.release();
    EXPECT_EQ(served.get(), workerSnapshot());
    for (const auto& client : clients)
        EXPECT_EQ(json::decodeText<ControlReply>(client->receive()).snapshot, workerSnapshot());
    const std::vector<WorkerCommand> performed = handler.commands();
    // The held commands plus the one Discover. The cancel is not among them, which is what
    // entitles the client to say it was busy.
    EXPECT_EQ(performed.size(), RuntimeControlServer::maximumClients + 1);
    // Exactly one Discover, although the client may have tried to connect many times: attempts
    // that were turned away did not count as commands.
    EXPECT_EQ(std::ranges::count_if(performed,
                                    [](const WorkerCommand& command) {
                                        return std::holds_alternative<workerCommand::Discover>(command);
                                    }),
              1);
}

TEST_F(RuntimeControlServerTest, TwoHundredClientsAtOnceAreEachServedOnce) {
    // Each command keeps a pool thread a moment, so that far more than 16 clients wait at once.
    handler.setAnswer([](const WorkerCommand&) {
        // With two pool threads, 200 commands of 2 ms take at least about 200 ms, so late clients
        // have to retry for a place.
        std::this_thread::sleep_for(2ms);
        return workerSnapshot();
    });
    start();
    std::vector<std::future<std::string>> calls;
    for (unsigned n = 0; n < 200; ++n) {
        // The number is captured by value, because the loop changes it while earlier threads may
        // still be building their command.
        calls.push_back(std::async(std::launch::async, [&, n] {
            const WorkerCommand command =
                workerCommand::Schedule{ChatDesignation("thread-" + std::to_string(n)), "go on", 5};
            return sentenceOf([&] { (void)WorkerClient::call(command, socketPath); });
        }));
    }
    for (auto& call : calls)
        EXPECT_EQ(call.get(), "");
    std::set<std::string> threads;
    for (const WorkerCommand& command : handler.commands())
        threads.insert(std::get<workerCommand::Schedule>(command).thread.name());
    // The two counts work together: a command performed twice and another lost would still make
    // 200 commands, but only 199 different threads.
    EXPECT_EQ(handler.commands().size(), 200u);
    EXPECT_EQ(threads.size(), 200u);
}

TEST_F(RuntimeControlServerTest, ACommandTheServerReadIsNotSentAgainWhenNoReplyComes) {
    handler.hold();
    start();
    auto call = std::async(std::launch::async, [&] {
        return sentenceOf([&] { (void)WorkerClient::call(workerCommand::Discover{}, socketPath); });
    });
    // Makes sure the server has read the command before it stops. Stopped earlier, the client
    // might still be looking for a server and fail with another sentence.
    ASSERT_TRUE(handler.awaitRunning(1));
    server->stop();
    // Whether the command took effect is not known: the client says so.
    EXPECT_EQ(call.get(), std::string(WorkerClient::unansweredText));
    // Released only after the client has its answer, so the sentence came from the closed
    // connection and not from the handler finishing.
    handler.release();
    stopAndWait(*server);
    EXPECT_EQ(handler.commands().size(), 1u);
}

TEST_F(RuntimeControlServerTest, NoReplyIsWrittenAfterStop) {
    handler.hold();
    start();
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(R"({"snapshot":{}})"));
    ASSERT_TRUE(handler.awaitRunning(1));

    server->stop();
    // The handler runs to its end; stopAndWait returns once its connection is closed.
    auto draining = launch(pool.get_executor(), server->stopAndWait());
    // Still waiting after 300 ms, because the handler is held. The release below is what lets it
    // finish.
    EXPECT_EQ(draining.wait_for(300ms), std::future_status::timeout);
    handler.release();
    EXPECT_NO_THROW(draining.get());
    // The handler did produce a snapshot after the release, yet the client finds only the end of
    // the connection.
    EXPECT_EQ(client.failureToReceive(), WireError::unavailable);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// A peer admitted to the dashboard request alone: that request is performed and answered with
// nothing but whether it failed; any other command is closed unanswered and never performed.
TEST_F(RuntimeControlServerTest, APeerOfTheDashboardRequestAloneIsAnsweredNothingOfTheState) {
    // Atomic because the test's thread sets it while the handler reads it on another.
    std::atomic<bool> stopping = false;
    handler.setAnswer([&](const WorkerCommand&) -> WorkerSnapshot {
        if (stopping)
            throw Refusal::unavailable("Corvane is stopping");
        return workerSnapshot();
    });
    const std::filesystem::path socket = runFolder / "copies.sock";
    const auto copies = makeServer(socket, [](int) { return ControlAccess::dashboard; });
    copies->start();
    // Returns the raw text. Comparing it whole would reveal any extra key, where a decoded reply
    // might hide one.
    const auto replyFrom = [&](std::string_view body) {
        RawClient client(socket);
        client.send(body);
        return client.receive();
    };
    // The handler returned a full snapshot; nothing of it is in the reply.
    EXPECT_EQ(replyFrom(R"({"showDashboard":{}})"), "{}");
    stopping = true;
    EXPECT_EQ(replyFrom(R"({"showDashboard":{}})"), R"({"issue":"Corvane is stopping"})");
    // Both are well-formed commands that the fixture's ordinary servers answer, so the closed
    // connection comes from the limited access.
    for (const std::string_view other : {R"({"snapshot":{}})", R"({"stop":{}})"}) {
        RawClient client(socket);
        client.send(other);
        EXPECT_EQ(client.failureToReceive(), WireError::unavailable) << other;
    }
    // Two entries: a command is recorded even when its handler throws, as the second one did. The
    // snapshot and stop commands left no trace.
    EXPECT_EQ(handler.commands(), (std::vector<WorkerCommand>(2, workerCommand::ShowDashboard{})));
    // Stopped here because the handler's answer refers to a local variable of this test, and the
    // fixture's destructor waits only for its own server.
    stopAndWait(*copies);
}

TEST_F(RuntimeControlServerTest, ARefusedPeerIsClosedWithoutAReply) {
    const auto refusing = makeServer(runFolder / "refusing.sock", [](int) { return ControlAccess::none; });
    refusing->start();
    RawClient client(runFolder / "refusing.sock");
    client.send(R"({"snapshot":{}})");
    // To the client, a refusal looks the same as a full server: the connection ends without a
    // reply.
    EXPECT_EQ(client.failureToReceive(), WireError::unavailable);
    EXPECT_TRUE(handler.commands().empty());
    stopAndWait(*refusing);
}

} // namespace
} // namespace corvane::runtimeControlServerTests
