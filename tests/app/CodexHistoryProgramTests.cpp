// The built program over a large Codex history: with no Codex service to ask, every continuation
// cycle lists the recent conversations from the session history on disk. With 5,000 of them the
// status, the Cursor status and a stop still answer, and what they say is true.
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

std::string threadID(int number) {
    const std::string digits = std::to_string(number);
    return "0199a1b2-c3d4-7e5f-8a9b-" + std::string(12 - digits.size(), '0') + digits;
}

// A finished desktop conversation of one turn, as Codex writes it.
std::string rollout(const std::string& thread) {
    const std::string turn = R"("turn_id":"0199a1b3-0000-7000-8000-000000000001")";
    return R"({"timestamp":"2025-09-05T13:00:00.000Z","type":"session_meta","payload":{"id":")" + thread +
           R"(","cwd":"/Users/sam/src/atlas","originator":"Codex Desktop"}})" + "\n" +
           R"({"timestamp":"2025-09-05T13:00:01.000Z","type":"event_msg","payload":{"type":"task_started",)" +
           turn + R"(,"started_at":1757077201}})" + "\n" +
           R"({"timestamp":"2025-09-05T13:02:00.500Z","type":"event_msg","payload":{"type":"task_complete",)" +
           turn + R"(,"completed_at":1757077320.5}})" + "\n";
}

// A Codex home of recent conversations, filed by day as Codex files them, each named in the index.
void writeHistory(const fs::path& codexHome) {
    std::ofstream index(codexHome / "session_index.jsonl", std::ios::binary);
    for (int number = 0; number < rollouts; ++number) {
        const fs::path day = codexHome / "sessions/2025/09" / std::to_string(number % 28 + 1);
        if (number < 28)
            fs::create_directories(day);
        const std::string thread = threadID(number);
        std::ofstream(day / ("rollout-2025-09-05T13-00-00-" + thread + ".jsonl"), std::ios::binary)
            << rollout(thread);
        index << R"({"id":")" << thread << R"(","thread_name":"Chat )" << number << "\"}\n";
    }
}

TEST(CodexHistoryProgram, FiveThousandRecentConversationsLeaveTheStatusReadableAndTrue) {
    CorvaneUser user("{}");
    const fs::path codexHome = user.folder / "home" / ".codex";
    writeHistory(codexHome);
    // The Codex tool where the program looks for the desktop app's. Without the app's control
    // socket nothing runs it: the history on disk answers.
    const fs::path executable = user.folder / "home/Applications/Codex.app/Contents/Resources/codex";
    fs::create_directories(executable.parent_path());
    fs::create_symlink(testing::builtProgram("fake-codex"), executable);
    const auto application = user.startApplication("app");

    nlohmann::json snapshot;
    for (int attempt = 0; attempt < 300; ++attempt) {
        const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
        ASSERT_EQ(status.status, 0) << status.standardError;
        snapshot = nlohmann::json::parse(status.standardOutput);
        if (snapshot.value("connection", "") == "Compatibility mode: local session history")
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(snapshot.value("connection", ""), "Compatibility mode: local session history")
        << snapshot.dump();
    const nlohmann::json& chats = snapshot.at("chats");
    EXPECT_EQ(chats.size() + snapshot.value("omittedChats", 0u), static_cast<std::size_t>(rollouts));
    std::set<std::string> seen;
    for (const nlohmann::json& chat : chats) {
        const std::string id = chat.at("id");
        const int number = std::stoi(id.substr(id.size() - 12));
        ASSERT_EQ(id, threadID(number));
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
