// The built application, started as a user would start it on a machine without a display, and
// driven by the built hook tool.
#include "domain/approval/ActivityEntry.hpp"
#include "domain/json/Codec.hpp"
#include "storage/AppPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ProgramOptions;
using testing::ProgramRun;

const std::string allowLine =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"
    "\n";
const std::string bashRequest =
    R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
    R"("tool_input":{"command":"ls"}})";

std::filesystem::path builtProgram(const std::string& name) {
    const char* folder = std::getenv("CORVANE_BIN_DIR");
    if (folder == nullptr)
        throw std::runtime_error(
            "CORVANE_BIN_DIR names no folder of built programs; run the tests with ctest.");
    return std::filesystem::path(folder) / name;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

// A user of her own: a temporary home and XDG folders, no display, and the settings given.
class CorvaneUser {
public:
    explicit CorvaneUser(const std::string& settingsJSON) {
        std::filesystem::create_directories(folder / "config" / "Corvane");
        std::filesystem::create_directories(folder / "home");
        nlohmann::ordered_json defaults;
        defaults["settings.v2"] = settingsJSON;
        std::ofstream(folder / "config" / "Corvane" / "defaults.json") << defaults.dump();
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", (folder / "home").string()},
                {"XDG_DATA_HOME", (folder / "data").string()},
                {"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                {"PATH", "/usr/bin:/bin"}};
    }

    AppPaths paths() const { return AppPaths(folder / "data" / "Corvane"); }

    // Starts corvane and waits until it listens for hooks.
    std::unique_ptr<testing::StartedProgram> startApplication(const std::string& name) const {
        std::filesystem::create_directories(folder / name);
        auto program = std::make_unique<testing::StartedProgram>(
            builtProgram("corvane"), ProgramOptions{{}, environment(), std::string()}, folder / name);
        for (int attempt = 0; attempt < 400 && !std::filesystem::exists(paths().hookSocket()); ++attempt)
            std::this_thread::sleep_for(25ms);
        EXPECT_TRUE(std::filesystem::exists(paths().hookSocket())) << "corvane does not listen for hooks";
        return program;
    }

    // Runs a built program to its end, its streams kept in the scratch folder of that name.
    ProgramRun run(const std::string& program, const std::string& scratch, std::vector<std::string> arguments,
                   std::string input = {}) const {
        std::filesystem::create_directories(folder / scratch);
        return testing::runProgram(builtProgram(program),
                                   ProgramOptions{std::move(arguments), environment(), std::move(input)},
                                   folder / scratch);
    }

    ProgramRun askForBash() const {
        return run("corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude"}, bashRequest);
    }

    std::vector<ActivityEntry> activity() const {
        std::ifstream stream(paths().activityLog());
        std::vector<ActivityEntry> entries;
        for (std::string line; std::getline(stream, line);)
            entries.push_back(json::decodeText<ActivityEntry>(line, {json::DateForm::iso8601}));
        return entries;
    }

    testing::TemporaryDirectory folder;
};

ProgramRun terminate(testing::StartedProgram& program) {
    program.signal(SIGTERM);
    return program.wait(15s);
}

TEST(CorvaneProgram, AnswersClaudeCodeAfterTheCountdownOnceAndShutsDownInOrder) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    const auto application = user.startApplication("first");
    const AppPaths paths = user.paths();

    EXPECT_EQ(modeOf(paths.run()), 0700u);
    for (const auto& file : {paths.hookSocket(), paths.run() / "hook-v2.lock", paths.instanceLock()})
        EXPECT_EQ(modeOf(file), 0600u) << file;

    const ProgramRun answered = user.askForBash();
    EXPECT_EQ(answered.standardOutput, allowLine);
    EXPECT_GE(answered.duration, 1900ms); // the countdown ran
    const auto entries = user.activity();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(entries[0].summary, "Bash: ls");

    // A second copy refuses to run beside the first and leaves it answering.
    const ProgramRun second = user.run("corvane", "second", {});
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.standardError.find("Corvane is already running"), std::string::npos)
        << second.standardError;
    EXPECT_TRUE(application->running());
    EXPECT_EQ(user.run("corvane-hook", "hook", {"--self-test"}).status, 0);

    // The shutdown waits at most 5 s for the hook socket's and 5 s for the control socket's
    // clients; with nothing in flight it is quick.
    const auto asked = std::chrono::steady_clock::now();
    const ProgramRun ended = terminate(*application);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
    EXPECT_FALSE(std::filesystem::exists(paths.hookSocket()));
    EXPECT_TRUE(std::filesystem::exists(paths.run() / "hook-v2.lock"));
    EXPECT_TRUE(std::filesystem::exists(paths.instanceLock()));
}

TEST(CorvaneProgram, LeavesRequestsToTheUserWhileAutomationIsPaused) {
    CorvaneUser user(R"({"countdownSeconds":2,"automationPaused":true})");
    const auto application = user.startApplication("first");

    const ProgramRun answered = user.askForBash();
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.standardOutput, "");
    const auto entries = user.activity();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Paused"}));

    // SIGINT ends it as SIGTERM does.
    application->signal(SIGINT);
    const ProgramRun ended = application->wait(15s);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
}

} // namespace
} // namespace corvane
