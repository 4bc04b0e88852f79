// The built program over a large Codex history: with no Codex service to ask, every continuation
// cycle lists the recent conversations from the session history on disk. With 5,000 of them the
// status, the Cursor status and a stop still answer, and what they say is true.
#include "tests/app/CodexHistory.hpp"
#include "tests/app/CorvaneUser.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

namespace corvane::codexHistoryProgramTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::ProgramRun;

constexpr int rollouts = 5000;

TEST(CodexHistoryProgram, FiveThousandRecentConversationsLeaveTheStatusReadableAndTrue) {
    CorvaneUser user("{}");
    const fs::path codexHome = user.folder / "home" / ".codex";
    testing::writeCodexHistory(codexHome, rollouts);
    testing::installDesktopCodexTool(user.folder / "home");
    const auto application = user.startApplication("app");

    nlohmann::json snapshot;
    testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
            EXPECT_EQ(status.status, 0) << status.standardError;
            snapshot = nlohmann::json::parse(status.standardOutput, nullptr, false);
            return status.status != 0 ||
                   snapshot.value("connection", "") == "Compatibility mode: local session history";
        },
        100ms);
    ASSERT_EQ(snapshot.value("connection", ""), "Compatibility mode: local session history")
        << snapshot.dump();
    const nlohmann::json& chats = snapshot.at("chats");
    EXPECT_EQ(chats.size() + snapshot.value("omittedChats", 0u), static_cast<std::size_t>(rollouts));
    std::set<std::string> seen;
    for (const nlohmann::json& chat : chats) {
        const std::string id = chat.at("id");
        const int number = std::stoi(id.substr(id.size() - 12));
        ASSERT_EQ(id, testing::codexThreadID(number));
        EXPECT_TRUE(seen.insert(id).second) << id << " listed twice";
        // The name, where the snapshot carries one, is the conversation's own from the index.
        if (chat.contains("name")) {
            EXPECT_EQ(chat.at("name"), "Chat " + std::to_string(number));
        }
        EXPECT_EQ(chat.at("phase"), "completed");
        EXPECT_EQ(chat.at("observationSource"), "qualifiedHistory");
    }

    const ProgramRun cursor = user.run("corvane", "status", {"--cursor-status"});
    EXPECT_EQ(cursor.status, 0) << cursor.standardError;
    const ProgramRun stop = user.run("corvane", "stop", {"--worker-stop"});
    ASSERT_EQ(stop.status, 0) << stop.standardError;
    const ProgramRun stopped = user.run("corvane", "status", {"--worker-status"});
    ASSERT_EQ(stopped.status, 0) << stopped.standardError;
    EXPECT_EQ(nlohmann::json::parse(stopped.standardOutput).at("configuration").at("paused"), true);
}

} // namespace
} // namespace corvane::codexHistoryProgramTests
