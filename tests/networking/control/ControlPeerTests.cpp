#include "domain/core/WireError.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "tests/networking/control/ControlTestSupport.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::controlPeerTests {
namespace {

using namespace corvane::testing;

class ControlPeerTest : public ::testing::Test {
protected:
    ControlPeerTest() {
        std::filesystem::create_directory(runFolder);
        std::filesystem::permissions(runFolder, std::filesystem::perms::owner_all);
        server.start();
    }
    ~ControlPeerTest() override { blockOn(pool.get_executor(), server.stopAndWait()); }

    boost::asio::thread_pool pool{1};
    TemporaryDirectory home;
    std::filesystem::path runFolder = home / "run";
    std::filesystem::path socketPath = runFolder / "control.sock";
    FakeHandler handler;
    RuntimeControlServer server{pool.get_executor(), socketPath, handler.handler()};
};

TEST_F(ControlPeerTest, AnotherProgramOfTheSameUserIsClosedWithoutAReply) {
    const std::filesystem::path scratch = home / "scratch";
    std::filesystem::create_directory(scratch);
    ProgramOptions options;
    options.arguments = {socketPath.string()};
    const ProgramRun run = runProgram(builtProgram("control-peer-probe"), options, scratch);
    EXPECT_EQ(run.status, 1) << run.standardOutput << run.standardError;
    EXPECT_EQ(run.standardOutput, WireError(WireError::unavailable).what());
    EXPECT_TRUE(handler.commands().empty());
}

// Another copy of Corvane is a program file of its name elsewhere: here the probe copied under
// this test program's name. It may ask for the dashboard, and learns only that it was shown; it
// may send nothing else. The probe under its own name may not even ask.
TEST_F(ControlPeerTest, AnotherFileOfThisProgramsNameMayAskForTheDashboardAloneAndLearnsNothingElse) {
    const std::filesystem::path scratch = home / "scratch";
    const std::filesystem::path copies = home / "copies";
    std::filesystem::create_directory(scratch);
    std::filesystem::create_directory(copies);
    const std::filesystem::path namesake =
        copies / std::filesystem::read_symlink("/proc/self/exe").filename();
    std::filesystem::copy_file(builtProgram("control-peer-probe"), namesake);
    const auto send = [&](const std::filesystem::path& program, const std::string& command) {
        ProgramOptions options;
        options.arguments = {socketPath.string(), command};
        return runProgram(program, options, scratch);
    };
    const std::string showDashboard = R"({"showDashboard":{}})";
    const std::string unreached = WireError(WireError::unavailable).what();

    const ProgramRun shown = send(namesake, showDashboard);
    EXPECT_EQ(shown.status, 0) << shown.standardOutput << shown.standardError;
    EXPECT_EQ(shown.standardOutput, "{}");
    EXPECT_EQ(handler.commands(), std::vector<WorkerCommand>{workerCommand::ShowDashboard{}});

    for (const std::string& command : {std::string(R"({"snapshot":{}})"), std::string(R"({"stop":{}})")}) {
        const ProgramRun refused = send(namesake, command);
        EXPECT_EQ(refused.status, 1) << command << ": " << refused.standardOutput;
        EXPECT_EQ(refused.standardOutput, unreached) << command;
    }
    const ProgramRun stranger = send(builtProgram("control-peer-probe"), showDashboard);
    EXPECT_EQ(stranger.status, 1) << stranger.standardOutput;
    EXPECT_EQ(stranger.standardOutput, unreached);
    EXPECT_EQ(handler.commands().size(), 1u);
}

TEST_F(ControlPeerTest, APeerOfAnotherUserIsClosedWithoutAReply) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a client as another user needs root";
    // Let the other user reach the socket, so that only the peer check stands in its way.
    for (const auto& folder : {home.path(), runFolder})
        std::filesystem::permissions(folder, std::filesystem::perms(0711));
    std::filesystem::permissions(socketPath, std::filesystem::perms(0666));

    const std::string body = R"({"snapshot":{}})";
    std::string frame = {0, 0, 0, static_cast<char>(body.size())};
    frame += body;
    const LocalSocketAddress address = SocketFraming::address(socketPath);
    constexpr uid_t nobody = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit 0: the connection was closed without a reply; 1: a reply came; above: no test.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(10);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket < 0 || ::connect(socket, address.data(), address.size()) != 0)
            ::_exit(11);
        // The server may close the connection as soon as it has seen the peer, before the request
        // is sent: that is a close without a reply too.
        const ssize_t sent = ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            ::_exit(0);
        if (sent != static_cast<ssize_t>(frame.size()))
            ::_exit(12);
        pollfd entry{socket, POLLIN, 0};
        char byte = 0;
        if (::poll(&entry, 1, 5000) != 1)
            ::_exit(13);
        // A connection closed before its request was read is reset rather than ended.
        const ssize_t received = ::recv(socket, &byte, 1, 0);
        if (received > 0)
            ::_exit(1);
        ::_exit(received == 0 || errno == ECONNRESET ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(handler.commands().empty());
}

} // namespace
} // namespace corvane::controlPeerTests
