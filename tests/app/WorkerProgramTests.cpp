// The built program with its worker command runtime, end to end: the worker's configuration and
// files after launch, a command this release refuses, and a launch while another process holds
// the continuation lease, retried once the lease is free.
#include "tests/app/CorvaneUser.hpp"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace corvane::workerProgramTests {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::modeOf;
using testing::ProgramRun;

TEST(WorkerProgram, ReportsTheConfiguredWorkerAndRefusesWhatThisReleaseDoesNot) {
    CorvaneUser user("{}");
    const auto launched = std::chrono::system_clock::now();
    const auto application = user.startApplication("app");

    // The first refresh runs right after the start-up.
    nlohmann::json snapshot;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
        ASSERT_EQ(status.status, 0) << status.standardError;
        snapshot = nlohmann::json::parse(status.standardOutput);
        if (snapshot.contains("desktopPollTiming"))
            break;
        std::this_thread::sleep_for(50ms);
    }
    const nlohmann::json& configuration = snapshot.at("configuration");
    EXPECT_EQ(configuration.at("codexHome"),
              std::filesystem::canonical(user.folder / "home").string() + "/.codex");
    EXPECT_EQ(configuration.at("executable"), "");
    EXPECT_EQ(configuration.at("observeApprovals"), true);
    EXPECT_EQ(configuration.at("approvalsEnabled"), false);
    EXPECT_EQ(snapshot.at("codexDesktopPreparations"), nlohmann::json::array());
    EXPECT_EQ(snapshot.at("nativeQualificationHolds"), nlohmann::json::array());
    EXPECT_TRUE(snapshot.at("routing").is_object());
    ASSERT_TRUE(snapshot.contains("desktopPollTiming")) << snapshot.dump();
    // Dates count seconds since 2001-01-01.
    const double finishedAt = snapshot.at("desktopPollTiming").at("finishedAt").get<double>() + 978307200;
    const double launchedAt = std::chrono::duration<double>(launched.time_since_epoch()).count();
    EXPECT_LT(std::abs(finishedAt - launchedAt), 6) << "the first refresh follows the launch";

    EXPECT_EQ(modeOf(user.paths().continuationJournal()), 0600u);
    EXPECT_EQ(modeOf(user.paths().workerLock()), 0600u);

    const ProgramRun schedule =
        user.run("corvane", "schedule",
                 {"--worker-schedule",
                  "agent:codex:cli:7c9e6679-7425-40de-944b-e07fc1f90ae7:0f8fad5b-d9cb-469f-a165-70867728950e",
                  "5", "hi"});
    EXPECT_EQ(schedule.status, 1);
    EXPECT_EQ(schedule.standardError, "Work distribution and Cursor auto-resume are not available in v1\n");
}

TEST(WorkerProgram, ALeaseHeldAtLaunchLeavesTheWorkerUnavailableUntilTheRetryTakesIt) {
    CorvaneUser user("{}");
    std::filesystem::create_directories(user.paths().run());
    ::chmod(user.paths().run().c_str(), 0700);
    const int holder = ::open(user.paths().workerLock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto application = user.startApplication("app");

    // The lease's five seconds pass before the worker gives up.
    std::this_thread::sleep_for(6s);
    const ProgramRun refused = user.run("corvane", "status", {"--worker-status"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError, "Codex automation is unavailable; retry setup in the dashboard\n");
    EXPECT_EQ(user.run("corvane-hook", "hook", {"--self-test"}).status, 0) << "hooks are still answered";

    ::close(holder);
    const auto released = std::chrono::steady_clock::now();
    ProgramRun status;
    do {
        std::this_thread::sleep_for(500ms);
        status = user.run("corvane", "status", {"--worker-status"});
    } while (status.status != 0 && std::chrono::steady_clock::now() - released < 60s);
    EXPECT_EQ(status.status, 0) << status.standardError;
}

} // namespace
} // namespace corvane::workerProgramTests
