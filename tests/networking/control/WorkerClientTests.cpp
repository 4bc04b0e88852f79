#include "domain/core/Refusal.hpp"
#include "domain/core/WireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "networking/control/ControlPeer.hpp"
#include "networking/control/WorkerClient.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "networking/socket/SocketListener.hpp"
#include "tests/networking/control/ControlTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::workerClientTests {
namespace {

namespace asio = boost::asio;
using namespace corvane::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A control server that reads each command and answers it with a fixed body, or never answers,
// on a thread of its own. Connections stay open until the server goes away.
class CannedServer {
public:
    CannedServer(const std::filesystem::path& socket, std::optional<std::string> reply)
        : reply_(std::move(reply))
        , listener_(io_.get_executor(), SocketFraming::address(socket), socket, socket.string() + ".lock") {
        asio::co_spawn(io_, serve(), asio::detached);
        thread_ = std::jthread([this] { io_.run(); });
    }
    ~CannedServer() { io_.stop(); }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    std::vector<std::string> received() {
        const std::lock_guard guard(mutex_);
        return received_;
    }

private:
    asio::awaitable<void> serve() {
        std::vector<platform::FileDescriptor> connections;
        for (;;) {
            platform::FileDescriptor connection = co_await listener_.accept();
            if (!connection)
                continue;
            try {
                const std::string body = SocketFraming::readFrame(
                    connection, RuntimeControlServer::maximumBytes, Clock::now() + 2s);
                {
                    const std::lock_guard guard(mutex_);
                    received_.push_back(body);
                }
                if (reply_)
                    SocketFraming::writeFrame(*reply_, connection, RuntimeControlServer::maximumBytes);
            } catch (const WireError&) {
            }
            connections.push_back(std::move(connection));
        }
    }

    const std::optional<std::string> reply_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    asio::io_context io_;
    SocketListener listener_;
    std::jthread thread_;
};

template <class Failure, class Call>
std::optional<std::string> failureText(Call&& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return std::nullopt;
}

class WorkerClientTest : public ::testing::Test {
protected:
    WorkerClientTest() {
        std::filesystem::create_directory(runFolder);
        std::filesystem::permissions(runFolder, std::filesystem::perms::owner_all);
    }

    TemporaryDirectory home;
    std::filesystem::path runFolder = home / "run";
    std::filesystem::path socketPath = runFolder / "control.sock";
    const WorkerCommand command = workerCommand::Pause{true};
};

TEST_F(WorkerClientTest, WithCorvaneNotRunningTheUserIsToldToOpenIt) {
    const auto call = [&] { WorkerClient::call(command, socketPath); };
    EXPECT_EQ(failureText<Refusal>(call), "Open Corvane to use automation commands");
    {
        // What a crashed server leaves behind: a socket file nobody listens on.
        const platform::FileDescriptor stale = openLocalSocket();
        const auto address = SocketFraming::address(socketPath);
        ASSERT_EQ(::bind(stale.get(), address.data(), address.size()), 0);
    }
    EXPECT_EQ(failureText<Refusal>(call), "Open Corvane to use automation commands");
}

// A server whose backlog stays full (its main thread has no time to accept) is running: the user
// is told that it is busy, not that it should be opened.
TEST_F(WorkerClientTest, AServerWhoseBacklogStaysFullIsBusy) {
    const platform::FileDescriptor listener = openLocalSocket();
    const auto address = SocketFraming::address(socketPath);
    ASSERT_EQ(::bind(listener.get(), address.data(), address.size()), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0); // never accepts
    std::vector<platform::FileDescriptor> waiting;
    for (int filled = 0; filled < 2; ++filled) {
        platform::FileDescriptor client = openLocalSocket();
        ::fcntl(client.get(), F_SETFL, O_NONBLOCK);
        ::connect(client.get(), address.data(), address.size()); // queued while there is room
        waiting.push_back(std::move(client));
    }
    const auto start = Clock::now();
    const auto call = [&] { WorkerClient::call(command, socketPath, {.busyRetry = 300ms}); };
    EXPECT_EQ(failureText<Refusal>(call), std::string(WorkerClient::busyText));
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 0.29);
    // Its own wait for room, not the default one.
    EXPECT_LT(waited, std::chrono::duration<double>(WorkerClient::Options{}.busyRetry).count());
}

TEST_F(WorkerClientTest, ReadsTheReply) {
    const WorkerSnapshot snapshot = workerSnapshot();
    const std::string snapshotText = json::encodeText(snapshot);
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> failure; // the Refusal's text; none: the snapshot
    };
    const std::vector<Case> cases{
        {"snapshot", json::encodeText(ControlReply{.snapshot = snapshot}), std::nullopt},
        {"both keys", R"({"issue":"ignored","snapshot":)" + snapshotText + "}", std::nullopt},
        {"issue", R"({"issue":"Corvane is stopping"})", "Corvane is stopping"},
        {"neither key", "{}", "Corvane did not return a result"},
        {"unknown keys only", R"({"outcome":1})", "Corvane did not return a result"},
    };
    for (const auto& c : cases) {
        CannedServer server(socketPath, c.reply);
        if (c.failure) {
            const auto call = [&] { WorkerClient::call(command, socketPath); };
            EXPECT_EQ(failureText<Refusal>(call), c.failure) << c.name;
        } else {
            EXPECT_EQ(WorkerClient::call(command, socketPath), snapshot) << c.name;
        }
        EXPECT_EQ(server.received(), std::vector<std::string>{json::encodeText(command)}) << c.name;
    }

    CannedServer unreadable(socketPath, R"({"snapshot":{}})");
    EXPECT_THROW(WorkerClient::call(command, socketPath), json::DecodingError);
}

TEST_F(WorkerClientTest, AServerThatFailsThePeerCheckIsNeverSentTheCommand) {
    CannedServer server(socketPath, "{}");
    const WorkerClient::Options refusing{.serverAccess = [](int) { return ControlAccess::none; }};
    try {
        WorkerClient::call(command, socketPath, refusing);
        ADD_FAILURE() << "the call succeeded";
    } catch (const WireError& error) {
        EXPECT_EQ(error.kind(), WireError::unavailable);
    }
    // The server takes one connection after the other: once it has answered a later call, it has
    // read all it ever will of the refused one.
    const WorkerCommand later = workerCommand::Snapshot{};
    EXPECT_THROW(WorkerClient::call(later, socketPath), Refusal);
    EXPECT_EQ(server.received(), std::vector<std::string>{json::encodeText(later)});
}

// A server that runs another copy of the program is asked for its dashboard and nothing else: a
// command is refused with the sentence saying which copy takes it, unsent. The dashboard request
// is done once the reply carries no issue, with or without a snapshot.
TEST_F(WorkerClientTest, AnotherCopyOfTheProgramIsSentOnlyTheRequestForItsDashboard) {
    const WorkerClient::Options otherCopy{.serverAccess = [](int) { return ControlAccess::dashboard; }};
    const std::string showDashboard = json::encodeText(WorkerCommand(workerCommand::ShowDashboard{}));
    {
        CannedServer server(socketPath, "{}");
        EXPECT_EQ(failureText<Refusal>([&] { WorkerClient::call(command, socketPath, otherCopy); }),
                  std::string(WorkerClient::otherCopyText));
        EXPECT_NO_THROW(WorkerClient::showDashboard(socketPath, otherCopy));
        EXPECT_EQ(server.received(), std::vector<std::string>{showDashboard});
    }
    {
        CannedServer server(socketPath, R"({"issue":"Corvane is stopping"})");
        EXPECT_EQ(failureText<Refusal>([&] { WorkerClient::showDashboard(socketPath, otherCopy); }),
                  "Corvane is stopping");
    }
    CannedServer itself(socketPath, json::encodeText(ControlReply{.snapshot = workerSnapshot()}));
    EXPECT_NO_THROW(WorkerClient::showDashboard(socketPath));
}

// A command the server took and did not answer in time may still be performed: the client says
// so, and never sends it again.
TEST_F(WorkerClientTest, ALateReplyLeavesTheOutcomeUnknown) {
    CannedServer silent(socketPath, std::nullopt);
    const auto start = Clock::now();
    EXPECT_EQ(failureText<WorkerClient::Unanswered>(
                  [&] { WorkerClient::call(command, socketPath, {.replyTimeout = 300ms}); }),
              std::string(WorkerClient::unansweredText));
    EXPECT_EQ(silent.received().size(), 1u);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 0.3);
    // Its own wait for the reply, not the default one.
    EXPECT_LT(waited, std::chrono::duration<double>(WorkerClient::Options{}.replyTimeout).count());
}

} // namespace
} // namespace corvane::workerClientTests
