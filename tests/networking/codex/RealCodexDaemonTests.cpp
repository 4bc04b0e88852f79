// The real Codex tool's daemon, installed by the set-up, as the tests and the benchmarks run it for
// a temporary Codex home: once the helper that started it has gone, nothing of the run is left,
// neither a process of the run's folder nor a socket that the daemon keeps outside it. "daemon
// stop" leaves the daemon's update loop running in a session of its own; here no subreaper
// adopts it, as in a benchmark, so it would outlive the test.
#include "tests/networking/codex/RealCodexDaemon.hpp"
#include "tests/support/CodexDaemon.hpp"
#include "tests/support/FolderProcesses.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::realCodexDaemonTests {
namespace {

namespace fs = std::filesystem;

TEST(RealCodexDaemon, LeavesNothingOfTheRunOnceItHasGoneAlsoWhenTheTestFails) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the test failed while the daemon ran" : "the helper's scope ended");
        const testing::TemporaryDirectory folder;
        // Ends what the check below finds, so that it does not outlive the test either.
        const testing::FolderProcesses run(folder.path());
        std::vector<fs::path> sockets;
        try {
            const testing::RealCodexDaemon daemon(codex.program, folder.path());
            ASSERT_EQ(daemon.started().status, 0) << daemon.started().standardError;
            ASSERT_THAT(run.running(), ::testing::Not(::testing::IsEmpty()));
            // The daemon's control socket and its update loop's, which the loop makes once "start"
            // has returned.
            ASSERT_TRUE(testing::eventually([&] {
                sockets = testing::codexDaemonSockets(daemon.codexHome());
                return sockets.size() == 2;
            })) << "the daemon and its update loop made no sockets";
            if (fails)
                throw std::runtime_error("the test failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_THAT(run.running(), ::testing::IsEmpty());
        for (const fs::path& socket : sockets) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
            EXPECT_FALSE(fs::exists(socket.string() + ".lock")) << socket;
        }
    }
}

} // namespace
} // namespace corvane::realCodexDaemonTests
