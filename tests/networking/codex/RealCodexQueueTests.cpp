// The real codex tool installed by the set-up, queueing offline into a fresh Codex home, or to a
// daemon that takes the command's connection and never answers.
#include "domain/core/Uuid.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "platform/socket/PeerCredentials.hpp"
#include "storage/codex/CodexNativeQueue.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessTable.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace corvane::realCodexQueueTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes of the group that have not ended yet.
std::vector<pid_t> runningIn(pid_t group) {
    std::vector<pid_t> running;
    for (const pid_t pid : testing::processIds()) {
        if (::getpgid(pid) != group)
            continue;
        if (const auto record = platform::processRecord(pid);
            record && record->state != 'Z' && record->state != 'X')
            running.push_back(pid);
    }
    return running;
}

// Whether the process that the descriptor names has ended.
bool ended(const platform::FileDescriptor& process) {
    pollfd descriptor{.fd = process.get(), .events = POLLIN, .revents = 0};
    return ::poll(&descriptor, 1, 0) == 1;
}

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

// npm's codex script starts the native program as a child of its own and passes it only some
// signals: a stop that reached the script alone would leave the program running, free to queue
// the message still. Whether the run is cancelled or its loop ends (as when Corvane quits), nothing
// of the command's process group outlives it; the run gives no answer that would call the message
// unsent.
TEST_F(RealCodexQueue, AStoppedQueueLeavesNothingOfItsProcessGroupRunning) {
    using asio::local::stream_protocol;
    const std::string thread = conversation();
    const fs::path socket = codexHome / "app-server-control" / "app-server-control.sock";
    fs::create_directories(socket.parent_path());
    const testing::OrphanCatcher orphans; // the program, once the script has gone, is the test's to see
    const CodexQueueClient client(CodexConnectionSetup{}, 30, codexHome);

    for (const bool loopEnds : {false, true}) {
        SCOPED_TRACE(loopEnds ? "its loop ended" : "cancelled");
        fs::remove(socket);
        platform::FileDescriptor native;
        pid_t group = 0;
        {
            // Made before the loop, whose coroutine refers to them until the loop ends.
            asio::cancellation_signal cancel;
            std::optional<std::exception_ptr> outcome;
            asio::io_context io;
            std::optional<stream_protocol::socket> caller;
            // A daemon that takes connections and never answers: the command waits on it.
            stream_protocol::acceptor daemon(io, stream_protocol::endpoint(socket.string()));
            daemon.async_accept(
                [&](const boost::system::error_code& error, stream_protocol::socket accepted) {
                    if (!error)
                        caller = std::move(accepted);
                });
            asio::co_spawn(io, client.queue(thread, "Continue.", codex.program.string()),
                           asio::bind_cancellation_slot(
                               cancel.slot(), [&](std::exception_ptr failure) { outcome = failure; }));
            ASSERT_TRUE(testing::eventually([&] { return caller.has_value() || outcome.has_value(); },
                                            [&] { io.run_one_for(10ms); }))
                << "the command never called the daemon";
            ASSERT_TRUE(caller) << "the command ended before it called the daemon";

            // The native program called, the script's child: followed through a process descriptor,
            // which only ever names that very process.
            const auto peer = platform::peerCredentials(caller->native_handle());
            ASSERT_TRUE(peer);
            native.reset(static_cast<int>(::syscall(SYS_pidfd_open, peer->processID, 0)));
            ASSERT_TRUE(native.valid());
            group = ::getpgid(peer->processID);
            ASSERT_NE(group, ::getpgrp()) << "the command runs in the test's own process group";
            ASSERT_NE(group, peer->processID) << "the native program left the command's group";

            if (!loopEnds) {
                cancel.emit(asio::cancellation_type::terminal);
                ASSERT_TRUE(testing::eventually([&] { return outcome.has_value() && ended(native); },
                                                [&] { io.run_one_for(10ms); }))
                    << "the native program still runs";
                ASSERT_TRUE(*outcome) << "the cancelled run reported the message delivered";
                try {
                    std::rethrow_exception(*outcome);
                } catch (const boost::system::system_error& error) {
                    EXPECT_EQ(error.code(), asio::error::operation_aborted);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "the cancelled run ended with " << error.what();
                }
            }
        }
        EXPECT_TRUE(testing::eventually([&] { return ended(native); })) << "the native program still runs";
        EXPECT_TRUE(testing::eventually([&] { return runningIn(group).empty(); }))
            << runningIn(group).size() << " processes of the command's group still run";
    }
}

} // namespace
} // namespace corvane::realCodexQueueTests
