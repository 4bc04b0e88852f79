/*
 * Checks the hook client against small servers on real local sockets. In most tests a scripted
 * server accepts one connection on its own thread, decodes the request and lets a script answer
 * with acknowledgement and decision frames, while the client runs on the test's thread. The
 * client's result, the time it took and the receipt it sends back are then compared. Two tests use
 * plain sockets instead, for a backlog that is full and for a server run by another user. Timed
 * tests use short waits for the client and much longer limits against a hang.
 */
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookReceipt.hpp"
#include "domain/json/Codec.hpp"
#include "networking/hook/HookClient.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::hookClientTests {
namespace {

namespace asio = boost::asio;
using namespace corvane::testing;
using platform::FileDescriptor;

// A hook server that accepts one connection, reads the request and then follows a script, on a
// thread of its own.
class ScriptedServer {
public:
    using Script = std::function<void(const FileDescriptor& connection, const HookRequest& request)>;

    // The coroutine is queued before the thread starts, because run() returns at once when the
    // context has no work. The context is declared before the listener, which needs its executor.
    ScriptedServer(const std::filesystem::path& socket, Script script)
        : listener_(io_.get_executor(), SocketFraming::address(socket), socket, socket.string() + ".lock") {
        asio::co_spawn(io_, serve(std::move(script)), asio::detached);
        thread_ = std::jthread([this] { io_.run(); });
    }
    // Stopping ends a wait for a client that never came. The thread is the last member, so it is
    // destroyed and joined first, while the listener and context still exist. A script that is
    // still running must return before the join can finish.
    ~ScriptedServer() { io_.stop(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

private:
    // The script is taken by value so that it lives in the coroutine; a reference would dangle
    // once the constructor has returned.
    asio::awaitable<void> serve(Script script) {
        FileDescriptor connection;
        // An accept may yield an empty descriptor, in which case the next one is awaited.
        while (!connection)
            connection = co_await listener_.accept();
        // An Error from reading, decoding or the script itself just ends the service. The tests
        // judge what the client reports, and a client that leaves early is an expected case.
        try {
            const auto request = json::decodeText<HookRequest>(
                SocketFraming::readFrame(connection, hookframe::maximumBytes, testing::hangDeadline()));
            script(connection, request);
        } catch (const Error&) {
        }
    }

    asio::io_context io_;
    SocketListener listener_;
    std::jthread thread_;
};

// An Ack or a Decision converts to the frame type at the call, so scripts can pass either.
void send(const FileDescriptor& connection, const HookFrame& frame) {
    SocketFraming::writeFrame(json::encodeText(frame), connection, hookframe::maximumBytes);
}

// Holds the connection open until the client closes it.
void waitForTheClientToLeave(const FileDescriptor& connection) {
    // Blocks for one byte. The closed connection or the passed deadline arrives as a WireError,
    // which is the normal end here.
    try {
        SocketFraming::readExactly(connection, 1, testing::hangDeadline());
    } catch (const WireError&) {
    }
}

class HookClientTest : public ::testing::Test {
protected:
    // Declared before the socket path, whose initializer uses it.
    TemporaryDirectory home;
    std::filesystem::path socketPath = home / "hook-v2.sock";
};

// A decision counts only as the second step of a fixed sequence: first an acknowledgement with the
// request's id, then a decision with the same id. Each failing case breaks one step, and the
// client must then report nothing at all, not the allow it may have seen. "No decision" is itself
// an answer and differs from an empty result.
TEST_F(HookClientTest, ReturnsOnlyADecisionThatFollowsTheAckForItsRequest) {
    const Uuid other = platform::randomUuid();
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        std::optional<HookDecision> expected;
    };
    const std::vector<Case> cases{
        {"allow",
         [](const auto& connection, const HookRequest& request) {
             send(connection, hookframe::Ack{request.id});
             send(connection, hookframe::Decision{request.id, HookDecision::allow});
         },
         HookDecision::allow},
        {"noDecision",
         [](const auto& connection, const HookRequest& request) {
             send(connection, hookframe::Ack{request.id});
             send(connection, hookframe::Decision{request.id, HookDecision::noDecision});
         },
         HookDecision::noDecision},
        {"decision without an ack",
         [](const auto& connection, const HookRequest& request) {
             // The id is right and the answer is an allow; only the missing acknowledgement rules
             // it out.
             send(connection, hookframe::Decision{request.id, HookDecision::allow});
         },
         std::nullopt},
        {"ack for another request",
         [&](const auto& connection, const HookRequest& request) {
             send(connection, hookframe::Ack{other});
             send(connection, hookframe::Decision{request.id, HookDecision::allow});
         },
         std::nullopt},
        {"decision for another request",
         [&](const auto& connection, const HookRequest& request) {
             send(connection, hookframe::Ack{request.id});
             send(connection, hookframe::Decision{other, HookDecision::allow});
         },
         std::nullopt},
        {"two acks",
         [](const auto& connection, const HookRequest& request) {
             send(connection, hookframe::Ack{request.id});
             // The second acknowledgement stands where the decision should be.
             send(connection, hookframe::Ack{request.id});
         },
         std::nullopt},
        {"closed after the ack",
         [](const auto& connection, const HookRequest& request) {
             // The script returns here and the connection closes with it, so the client meets the
             // end of the stream while it waits for the decision.
             send(connection, hookframe::Ack{request.id});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Clears the path for the new server, as each case binds the same one. In the first round
        // there is nothing to remove, which is no error.
        std::filesystem::remove(socketPath);
        const ScriptedServer server(socketPath, c.script);
        EXPECT_EQ(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()),
                  c.expected)
            << c.name;
    }
}

// After the decision the client says what became of it, as its request tells the server it will:
// an allow read within the deadline is confirmed, a deadline that passes before the decision is
// told as an answer missed, and any other decision is followed by nothing. (A server that closes
// the connection right after its allow, as an older Corvane does, still has it taken: the "allow"
// case above.)
TEST_F(HookClientTest, ConfirmsAnAllowAndTellsTheServerOfAMissedDeadline) {
    enum class Word { delivered, missed, none };
    const struct {
        const char* name;
        std::optional<HookDecision> answer; // nothing: none comes
        double deadline;
        Word word;
    } cases[] = {
        {"allow", HookDecision::allow, 118, Word::delivered},
        {"no decision", HookDecision::noDecision, 118, Word::none},
        {"none within the deadline", std::nullopt, 0.3, Word::missed},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(socketPath);
        // Must outlive the server, whose thread fulfils it. Being declared first, it is destroyed
        // only after the server has joined its thread.
        std::promise<std::string> heard;
        const ScriptedServer server(socketPath, [&](const auto& connection, const HookRequest& request) {
            EXPECT_EQ(request.sendsReceipt, true);
            send(connection, hookframe::Ack{request.id});
            // In the third case no decision is sent. The script goes straight on to listen, and
            // the client's 0.3 second deadline passes meanwhile.
            if (each.answer)
                send(connection, hookframe::Decision{request.id, *each.answer});
            // The promise is fulfilled on both paths, by the client's words or by a fixed text, so
            // a silent client gives a comparable result too.
            try {
                heard.set_value(
                    SocketFraming::readFrame(connection, hookframe::maximumBytes, testing::hangDeadline()));
            } catch (const WireError&) {
                heard.set_value("nothing, the connection closed");
            }
        });
        const HookRequest request = hookRequest(each.deadline);
        // The expected result is the answer itself: when none is sent, both sides are empty.
        EXPECT_EQ(HookClient::request(request, socketPath, testing::patientAcknowledgement()), each.answer);
        const std::string expected =
            each.word == Word::delivered ? json::encodeText(HookReceipt(hookreceipt::Delivered{request.id}))
            : each.word == Word::missed  ? json::encodeText(HookReceipt(hookreceipt::Missed{request.id}))
                                         : "nothing, the connection closed";
        auto said = heard.get_future();
        // Waits with a limit, since a client that never reached the server would leave the promise
        // unfulfilled and get() would block for good.
        ASSERT_EQ(said.wait_for(testing::hangLimit()), std::future_status::ready);
        EXPECT_EQ(said.get(), expected);
    }
}

TEST_F(HookClientTest, WaitsForTheAckAndForTheDecisionNoLongerThanAllowed) {
    {
        const ScriptedServer silent(socketPath, [](const auto& connection, const HookRequest&) {
            waitForTheClientToLeave(connection);
        });
        // Given up at the acknowledgement's wait, not at the request's deadline, and told apart
        // from a server that answered.
        const HookRequest request = hookRequest();
        const auto start = SteadyClock::now();
        // The last argument is the longest wait for the acknowledgement. Unlike request(), send()
        // also tells at which step the client gave up.
        const HookClient::Outcome outcome = HookClient::send(request, socketPath, 0.3);
        EXPECT_FALSE(outcome.decision);
        EXPECT_EQ(outcome.stall, HookClient::Stall::notAcknowledged);
        // The two bounds together show which wait ended the call: no earlier than 0.3 seconds, but
        // before the request's own deadline.
        EXPECT_GE(secondsSince(start), 0.3);
        EXPECT_LT(secondsSince(start), request.deadline);
    }
    std::filesystem::remove(socketPath);
    {
        const ScriptedServer undecided(socketPath, [](const auto& connection, const HookRequest& request) {
            send(connection, hookframe::Ack{request.id});
            waitForTheClientToLeave(connection);
        });
        // Given up at the request's deadline, and told apart from a server that answered; the
        // server would hold the connection until a hang.
        const auto start = SteadyClock::now();
        // The acknowledgement comes, so its 0.3 second wait no longer matters and the request's
        // 0.6 seconds apply. A client that kept to the shorter wait would return too early for the
        // lower bound below.
        const HookClient::Outcome outcome = HookClient::send(hookRequest(0.6), socketPath, 0.3);
        EXPECT_FALSE(outcome.decision);
        EXPECT_EQ(outcome.stall, HookClient::Stall::notDecided);
        EXPECT_GE(secondsSince(start), 0.6);
        EXPECT_LT(secondsSince(start), std::chrono::duration<double>(testing::hangLimit()).count());
    }
}

TEST_F(HookClientTest, GivesNoDecisionAtOnceWhenNothingListens) {
    // Neither waits out the wait for the acknowledgement.
    const double wait = testing::patientAcknowledgement();
    // One measurement covers both calls. At the first path there is no socket; the second name has
    // 120 characters, more than a local socket address can hold on Linux, so that call fails
    // before connecting.
    const auto start = SteadyClock::now();
    EXPECT_FALSE(HookClient::request(hookRequest(), socketPath, wait));
    EXPECT_FALSE(HookClient::request(hookRequest(), home / std::string(120, 'x'), wait));
    EXPECT_LT(secondsSince(start), wait);
}

TEST_F(HookClientTest, ConnectingToAFullBacklogEndsWithinTheAckTime) {
    // A listener that never accepts, its backlog filled by earlier clients.
    const FileDescriptor listener = openLocalSocket();
    const auto address = SocketFraming::address(socketPath);
    ASSERT_EQ(::bind(listener.get(), address.data(), address.size()), 0);
    // Even with a backlog of 0 the kernel may queue a connection, so the loop below fills the
    // queue by trying and doesn't assume a size.
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<FileDescriptor> waiting;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, because a blocking connect to a full queue would wait here forever. The
        // first failure shows that the queue is full.
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(client.get(), address.data(), address.size()) != 0)
            break;
        // Kept for the rest of the test, so the earlier clients stay connected while the real one
        // tries.
        waiting.push_back(std::move(client));
    }
    // Fewer than 64 means that a connect was turned away. Had all of them succeeded, the queue
    // might still have room and the test would prove nothing.
    ASSERT_LT(waiting.size(), 64u);

    // Given up at the acknowledgement's wait, not at the request's deadline, and told apart
    // from a server that answered.
    const HookRequest request = hookRequest();
    const auto start = SteadyClock::now();
    const HookClient::Outcome outcome = HookClient::send(request, socketPath, 0.3);
    EXPECT_FALSE(outcome.decision);
    // Differs from the silent server above: here the connection itself never came about, so the
    // stall is named at the earlier step.
    EXPECT_EQ(outcome.stall, HookClient::Stall::notAccepted);
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_LT(secondsSince(start), request.deadline);
}

TEST_F(HookClientTest, NeverWritesToAServerOfAnotherUser) {
    // Only root can switch the child to another user, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    constexpr uid_t otherUser = 65534;
    const std::filesystem::path shared = home / "shared";
    std::filesystem::create_directory(shared);
    // The other user needs to pass through the home folder but not to list it, and needs write
    // access to the shared folder to create its socket there.
    std::filesystem::permissions(home.path(), std::filesystem::perms(0711));
    std::filesystem::permissions(shared, std::filesystem::perms(0777));
    const std::filesystem::path socket = shared / "hook-v2.sock";
    // Worked out before the fork, so that the child has only to use the finished bytes.
    const auto address = SocketFraming::address(socket);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls after fork: a listener run by the other user that reports how
        // many bytes its one client sent.
        ::close(report[0]);
        // The group goes first: once the user has changed, the process no longer has the right to
        // change its group.
        if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0)
            ::_exit(1);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, address.data(), address.size()) != 0 || ::listen(listener, 1) != 0)
            ::_exit(1);
        // Sent only after listen() has succeeded, so the parent can't try to connect too early.
        char ready = 'r';
        (void)::write(report[1], &ready, 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        unsigned char received = 0;
        // Adds one for each read that brought data and stops when the client closes. Zero
        // therefore means that nothing was sent.
        for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;)
            received += got > 0 ? 1 : 0;
        (void)::write(report[1], &received, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent has just closed its own write end. If the child exits early, the read below gets
    // the end of the pipe and the assertion fails instead of hanging.
    const FileDescriptor reports(report[0]);
    char ready = 0;
    ASSERT_EQ(::read(reports.get(), &ready, 1), 1);

    // The server is listening and reachable, so a missing decision can't be put down to a failed
    // connection alone; the count read next shows whether anything was written.
    EXPECT_FALSE(HookClient::request(hookRequest(), socket, testing::patientAcknowledgement()));
    // Starts away from zero, so a failed read can't pass for a report of nothing received.
    unsigned char reads = 0xFF;
    EXPECT_EQ(::read(reports.get(), &reads, 1), 1);
    EXPECT_EQ(reads, 0u);
    ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace corvane::hookClientTests
