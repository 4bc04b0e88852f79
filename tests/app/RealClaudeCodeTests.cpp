// The real Claude Code, installed by the set-up, asks the built application for permission
// through the hook that the installer writes into its settings, as after a user's set-up. It runs
// offline against a stand-in for the Messages API that has it run one Bash command.
#include "storage/installers/ClaudeHookInstaller.hpp"
#include "storage/installers/HelperInstaller.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/support/MessagesApiStandIn.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/RealAgent.hpp"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::realClaudeCodeTests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ProgramRun;

// The command the stand-in has Claude Code run: it leaves a marker in the workspace, and its
// second line shows which line an activity entry names.
const std::string command = "echo approved > marker.txt\necho second line";
const std::string summary = "Bash: echo approved > marker.txt";

class RealClaudeCode : public ::testing::Test {
protected:
    void SetUp() override {
        claude_ = testing::realAgent("claude");
        if (!claude_.unavailable.empty())
            GTEST_SKIP() << claude_.unavailable;
        application_ = user_.startApplication("app");
        installHook();
    }

    void TearDown() override {
        if (application_) {
            application_->signal(SIGTERM);
            const ProgramRun ended = application_->wait(testing::hangLimit());
            EXPECT_EQ(ended.status, 0) << ended.standardError;
        }
        EXPECT_THAT(orphans_.leftBehind(), ::testing::IsEmpty());
    }

    // As the set-up installs it: the built hook tool copied into the support folder, and Claude
    // Code's settings in the user's home naming that copy.
    void installHook() const {
        const AppPaths paths = user_.paths();
        HelperInstaller(testing::builtProgram("corvane-hook"), paths.helper()).installIfNeeded();
        ClaudeHookInstaller(user_.folder / "home" / ".claude" / "settings.json", paths)
            .install(paths.helper());
    }

    // Runs `claude -p` in a workspace of its own; the run's JSON result.
    json askClaude() const {
        std::filesystem::create_directories(workspace_);
        std::filesystem::create_directories(user_.folder / "tmp");
        std::filesystem::create_directories(user_.folder / "claude");
        testing::ProgramOptions options{
            .arguments = {"-p", "Write the marker file.", "--output-format", "json"},
            .environment = user_.environment(),
            .timeLimit = 50s,
            .workingDirectory = workspace_};
        options.environment.insert({{"ANTHROPIC_BASE_URL", messages_.baseURL()},
                                    {"ANTHROPIC_API_KEY", "stand-in-key"},
                                    {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                    {"DISABLE_AUTOUPDATER", "1"},
                                    {"TMPDIR", (user_.folder / "tmp").string()}});
        const ProgramRun run = testing::runProgram(claude_.program, options, user_.folder / "claude");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.standardError;
        const json result = json::parse(run.standardOutput, nullptr, false);
        EXPECT_TRUE(result.is_object()) << run.standardOutput << run.standardError;
        return result.is_object() ? result : json::object();
    }

    // What Claude Code told the stand-in about the tool call: the tool result it sent back, or an
    // empty object.
    json toolResult() const {
        const std::vector<json> requests = messages_.messageRequests();
        if (requests.empty())
            return json::object();
        for (const json& message : requests.back().value("messages", json::array()))
            for (const json& block : message.value("content", json::array()))
                if (block.is_object() && block.value("type", "") == "tool_result")
                    return block;
        return json::object();
    }

    testing::OrphanCatcher orphans_; // first: it must adopt from the first program on
    testing::CorvaneUser user_{R"({"countdownSeconds":2})"};
    testing::MessagesApiStandIn messages_{command};
    testing::RealAgent claude_;
    std::unique_ptr<testing::StartedProgram> application_;
    const std::filesystem::path workspace_ = user_.folder / "workspace";
};

TEST_F(RealClaudeCode, RunsTheCommandOnceCorvaneHasCountedDownAndApproved) {
    const json result = askClaude();

    EXPECT_EQ(result.value("type", ""), "result");
    EXPECT_EQ(result.value("subtype", ""), "success");
    EXPECT_EQ(result.value("is_error", true), false);
    EXPECT_EQ(result.value("result", ""), testing::MessagesApiStandIn::finalText);
    EXPECT_EQ(result.value("permission_denials", json()), json::array());

    std::ifstream marker(workspace_ / "marker.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "approved\n");
    const json ran = toolResult();
    EXPECT_NE(ran.dump().find("second line"), std::string::npos) << ran.dump();
    EXPECT_FALSE(ran.value("is_error", false)) << ran.dump();

    const auto entries = user_.activity();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(entries[0].summary, summary);
}

TEST_F(RealClaudeCode, RunsNothingWhileTheUserHasPausedTheAutomation) {
    const ProgramRun paused = user_.run("corvane", "pause", {"--worker-stop"});
    ASSERT_EQ(paused.status, 0) << paused.standardError;

    const json result = askClaude();

    // Without an answer from the hook Claude Code decides for itself, and in a run without a
    // terminal to ask on it refuses the command.
    EXPECT_FALSE(std::filesystem::exists(workspace_ / "marker.txt"));
    const json denials = result.value("permission_denials", json::array());
    ASSERT_EQ(denials.size(), 1u) << result.dump();
    EXPECT_EQ(denials[0].value("tool_name", ""), "Bash");
    EXPECT_EQ(denials[0]["tool_input"].value("command", ""), command);
    EXPECT_TRUE(toolResult().value("is_error", false)) << toolResult().dump();

    const auto entries = user_.activity();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Paused"}));
    EXPECT_EQ(entries[0].summary, summary);
}

} // namespace
} // namespace corvane::realClaudeCodeTests
