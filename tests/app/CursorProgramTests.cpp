// The Cursor runtime inside the built application, seen through the headless client.
#include "tests/app/CorvaneUser.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace corvane::cursorProgramTests {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::ProgramRun;

// A desktop chat key of a made-up account, which no Cursor snapshot holds.
const std::string unknownDesktopChat = "cursor:desktop:ab:6f9619ff-8b86-d011-b42d-00cf4fc964ff";
const std::string reservation = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Waits until the worker answers, which it does once its first configuration ran.
void awaitWorker(const CorvaneUser& user) {
    EXPECT_TRUE(testing::eventually(
        [&] { return user.run("corvane", "status", {"--worker-status"}).status == 0; }, 50ms))
        << "the worker never answered";
}

// Waits until the Cursor snapshot carries the desktop approval source's status, which it does
// once the settings that turned approval assistance on have started the source.
void awaitDesktopApprovalSource(const CorvaneUser& user) {
    EXPECT_TRUE(testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--cursor-status"});
            return status.status == 0 &&
                   nlohmann::json::parse(status.standardOutput).contains("desktopApproval");
        },
        50ms))
        << "the desktop approval source never ran";
}

// The refusal a headless command printed: its exit status and its one line.
std::string refusal(const ProgramRun& run) {
    EXPECT_EQ(run.status, 1) << run.standardOutput;
    return run.standardError;
}

TEST(CursorProgram, ARegistryThatCannotBeLoadedShowsAsTheCursorIssueAndLeavesNoSetup) {
    CorvaneUser user("{}");
    // Not a regular file where the Cursor registry belongs.
    std::filesystem::create_directories(user.paths().cursor() / "registry.json");
    const auto application = user.startApplication("app");
    awaitWorker(user);

    const ProgramRun status = user.run("corvane", "status", {"--cursor-status"});
    ASSERT_EQ(status.status, 0) << status.standardError;
    EXPECT_EQ(nlohmann::json::parse(status.standardOutput).at("issue"),
              "Cursor observation file ownership or type is invalid (cursor/registry.json)");
    EXPECT_EQ(refusal(user.run("corvane", "discover", {"--cursor-discover"})),
              "Cursor setup is unavailable\n");
}

TEST(CursorProgram, DesktopChecksNeedAVerifiedChatAndApprovalAssistanceThatIsOn) {
    CorvaneUser user("{}");
    const auto application = user.startApplication("app");
    awaitWorker(user);

    EXPECT_EQ(
        refusal(user.run("corvane", "inspect", {"--cursor-inspect-desktop-creation", unknownDesktopChat})),
        "Select a verified local Cursor chat first\n");

    // Approval assistance turned on: the check goes on to look for the chat, which no Cursor
    // snapshot holds.
    const ProgramRun configured =
        user.run("corvane", "configure", {"--cursor-configure"}, R"({"recovery":false,"approvals":true})");
    ASSERT_EQ(configured.status, 0) << configured.standardError;
    awaitDesktopApprovalSource(user);
    EXPECT_EQ(
        refusal(user.run("corvane", "test", {"--cursor-approval-test", unknownDesktopChat, reservation})),
        "Select one idle, verified local Cursor chat\n");

    // Then everything stopped, which turns it off.
    ASSERT_EQ(user.run("corvane", "stop", {"--worker-stop"}).status, 0);
    EXPECT_EQ(
        refusal(user.run("corvane", "test", {"--cursor-approval-test", unknownDesktopChat, reservation})),
        "Turn on Cursor approval assistance before this check\n");
}

} // namespace
} // namespace corvane::cursorProgramTests
