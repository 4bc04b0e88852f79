// The built application under faults of the machine: preferences that cannot be saved, and a
// quit while prompts count down.
#include "networking/hook/HookServer.hpp"
#include "storage/ActivityLog.hpp"
#include "tests/app/CorvaneUser.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::ProgramRun;
using testing::StartedProgram;

const std::string notSaved = "The file couldn\u2019t be saved.\n";

std::string bashRequest(const std::string& command) {
    return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
           R"("tool_input":{"command":")" +
           command + R"("}})";
}

ProgramRun quit(StartedProgram& application) {
    application.signal(SIGTERM);
    return application.wait(20s);
}

// The server's ends of the connections to a local socket, from the kernel's table of them.
int connectionsTo(const std::filesystem::path& socket) {
    std::ifstream table("/proc/net/unix");
    int connected = 0;
    for (std::string line; std::getline(table, line);) {
        // "Num RefCount Protocol Flags Type St Inode Path": state 03 is a connected socket.
        std::istringstream fields(line);
        std::string number, references, protocol, flags, type, state, inode, path;
        fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
        if (state == "03" && path == socket.string())
            ++connected;
    }
    return connected;
}

TEST(CorvaneProgramFaults, APauseOrResumeThatCannotBeSavedIsNotReportedAsSaved) {
    const struct {
        std::string settings;
        std::string command;
    } cases[] = {
        {R"({"countdownSeconds":2,"automationPaused":false})", "--worker-stop"},
        {R"({"countdownSeconds":2,"automationPaused":true})", "--worker-resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        CorvaneUser user(c.settings);
        const auto application = user.startApplication("app");
        // The preferences file becomes a folder: nothing can be saved any more.
        const auto preferences = user.folder / "config" / "Corvane" / "defaults.json";
        std::filesystem::remove(preferences);
        std::filesystem::create_directory(preferences);

        const ProgramRun changed = user.run("corvane", "change", {c.command});
        EXPECT_EQ(changed.status, 1);
        EXPECT_EQ(changed.standardOutput, "");
        EXPECT_EQ(changed.standardError, notSaved);
        // Automation stays paused either way (a pause holds in memory even unsaved; a resume
        // waits for its save): a request is left to the user at once, with no countdown.
        const ProgramRun asked = user.askForBash();
        EXPECT_EQ(asked.standardOutput, "");
        EXPECT_LT(asked.duration, 1500ms) << "a countdown ran";
        EXPECT_EQ(quit(*application).status, 0);
    }
}

TEST(CorvaneProgramFaults, EveryPromptCountingDownAtAQuitEndsWithOneEntryInTheLog) {
    CorvaneUser user(R"({"countdownSeconds":60,"automationPaused":false})");
    const auto application = user.startApplication("app");
    // As many as the hook server serves at once.
    constexpr int prompts = HookServer::maximumInFlight;
    std::vector<std::unique_ptr<StartedProgram>> hooks;
    for (int number = 0; number < prompts; ++number) {
        const std::string scratch = "hook-" + std::to_string(number);
        std::filesystem::create_directories(user.folder / scratch);
        hooks.push_back(std::make_unique<StartedProgram>(
            testing::builtProgram("corvane-hook"),
            testing::ProgramOptions{{"--corvane-hook-v2", "--agent", "claude"},
                                    user.environment(),
                                    bashRequest("echo " + std::to_string(number))},
            user.folder / scratch));
    }
    for (int attempt = 0; attempt < 800 && connectionsTo(user.paths().hookSocket()) < prompts; ++attempt)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(connectionsTo(user.paths().hookSocket()), prompts);
    // Nothing outside tells when the application has read each request; it reads a connected
    // one at once, so a short wait lets every prompt begin its countdown.
    std::this_thread::sleep_for(1s);

    const ProgramRun ended = quit(*application);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_FALSE(ended.timedOut);
    for (const auto& hook : hooks)
        EXPECT_EQ(hook->wait(10s).standardOutput, "") << "a prompt was approved";

    const auto entries = ActivityLog::standard(user.paths()).all();
    std::set<std::string> summaries;
    for (const ActivityEntry& entry : entries) {
        summaries.insert(entry.summary);
        // Left to the user: the quit pauses automation first, then ends every prompt.
        EXPECT_TRUE(std::holds_alternative<outcome::LeftForYou>(entry.outcome)) << entry.summary;
    }
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(prompts));
    EXPECT_EQ(summaries.size(), static_cast<std::size_t>(prompts));
}

} // namespace
} // namespace corvane
