// The built program as a headless client: refused commands, and commands answered by a running
// application of the same user over its control socket.
#include "tests/app/CorvaneUser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::headlessProgramTests {
namespace {

using testing::builtProgram;
using testing::CorvaneUser;
using testing::ProgramRun;

// Compared with the whole of standard error, so it includes the newline.
const std::string notRunning = "Open Corvane to use automation commands\n";

TEST(HeadlessProgram, WithoutTheApplicationCommandsFailAndUsageErrorsSendNothing) {
    CorvaneUser user("{}");
    const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.standardOutput, "");
    EXPECT_EQ(status.standardError, notRunning);

    // Each of these would print the not-running sentence had it reached for the socket.
    struct Case {
        // `input` is what the program reads from standard input; `error` leaves out the final
        // newline, which the loop adds.
        std::vector<std::string> arguments;
        std::string input;
        std::string error;
    };
    // Every row must be refused by the client alone. "END" in capitals is not the literal `end`
    // that the usage names. The last input is 1024 * 1024 + 1 = 1048577 spaces, one byte over 1
    // MiB; spaces are no JSON either, so the size has to be complained of before any parsing.
    const Case cases[] = {
        {{"--worker-schedule", "c", "1441", "m"}, "", "Usage: --worker-schedule <chat> <minutes> <message>"},
        {{"--worker-work-move", "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "END"},
         "",
         "Usage: --worker-work-move <task UUID> <before UUID|end>"},
        {{"--worker-x"}, "", "Unknown worker diagnostic"},
        {{"--worker-enable"},
         "",
         "Background services have been removed. Open Corvane and use its dashboard."},
        {{"--worker-work-report"}, std::string(1048577, ' '), "JSON input exceeds 1 MiB"},
    };
    for (const Case& c : cases) {
        // All refusals share status 1 with the not-running case, so only the exact text tells them
        // apart.
        const ProgramRun run = user.run("corvane", "usage", c.arguments, c.input);
        EXPECT_EQ(run.status, 1) << c.arguments.front();
        EXPECT_EQ(run.standardOutput, "") << c.arguments.front();
        EXPECT_EQ(run.standardError, c.error + "\n") << c.arguments.front();
    }
    // Looked at after all the runs, so it covers the status command as well as the usage errors.
    EXPECT_FALSE(std::filesystem::exists(user.paths().root())) << "the client made the support folder";
}

TEST(HeadlessProgram, NeverStartsQt) {
    CorvaneUser user("{}");
    // A platform Qt cannot load ends any program that starts a Qt application.
    auto environment = user.environment();
    environment["QT_QPA_PLATFORM"] = "corvane-no-such-platform";
    std::filesystem::create_directories(user.folder / "run");
    const auto run = [&](std::vector<std::string> arguments) {
        // Started directly because user.run() has no parameter for the environment with the
        // unusable platform.
        return testing::runProgram(builtProgram("corvane"),
                                   testing::ProgramOptions{std::move(arguments), environment, ""},
                                   user.folder / "run");
    };
    const ProgramRun status = run({"--worker-status"});
    EXPECT_EQ(status.status, 1);
    // Had the client created a Qt application, it would have ended with Qt's own complaint and not
    // with this sentence.
    EXPECT_EQ(status.standardError, notRunning);
    // The counter-check: in the same environment the application itself must fail. Otherwise the
    // platform name would stop nothing, and the check above would prove nothing.
    const ProgramRun application = run({});
    EXPECT_NE(application.status, 0) << "the application started without its platform";
}

TEST(HeadlessProgram, TheRunningApplicationAnswersPauseResumeAndRefusesWhatThisReleaseDoesNot) {
    CorvaneUser user("{}");
    const auto application = user.startApplication("app");

    // The command pauses automation and leaves the application running, which is why the same
    // process can answer the commands that follow.
    const ProgramRun stopped = user.run("corvane", "stop", {"--worker-stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.standardError;
    ASSERT_TRUE(stopped.standardOutput.ends_with("}\n")) << stopped.standardOutput;
    // The first newline has to be the last character, so the snapshot is a single line that a
    // script can read as one record.
    EXPECT_EQ(stopped.standardOutput.find('\n'), stopped.standardOutput.size() - 1) << "one line";
    const nlohmann::json snapshot = nlohmann::json::parse(stopped.standardOutput);
    // Parsed a second time because nlohmann::json sorts its keys itself and would hide the order
    // sent; ordered_json keeps the order of the text. Only the top-level keys are checked.
    const auto inOrder = nlohmann::ordered_json::parse(stopped.standardOutput);
    std::vector<std::string> keys;
    for (const auto& item : inOrder.items())
        keys.push_back(item.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(snapshot.contains("heartbeat"));
    // Read without waiting, so the setting must already be saved by the time the client has ended.
    EXPECT_EQ(user.savedSettings().at("automationPaused"), true);

    const ProgramRun resumed = user.run("corvane", "resume", {"--worker-resume"});
    EXPECT_EQ(resumed.status, 0) << resumed.standardError;
    EXPECT_EQ(user.savedSettings().at("automationPaused"), false);

    // The task goes in through standard input. Here the command is refused with the application
    // running, so the sentence differs from the not-running one.
    const ProgramRun put =
        user.run("corvane", "put", {"--worker-work-put"},
                 R"({"title":"t","instructions":"i","thread":"x","acceptanceCriteria":[],"checks":[]})");
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.standardError, "Work distribution and Cursor auto-resume are not available in v1\n");

    const ProgramRun cursor = user.run("corvane", "cursor", {"--cursor-status"});
    EXPECT_EQ(cursor.status, 0) << cursor.standardError;
    EXPECT_EQ(nlohmann::json::parse(cursor.standardOutput).at("accountLabel"), "Brinlow")
        << "the Cursor runtime's snapshot";

    // A program of the same user that is not Corvane gets no answer.
    std::filesystem::create_directories(user.folder / "probe");
    // The probe runs as the same user, in the same environment and with the right socket path, so
    // the program itself is what sets it apart from a real client.
    const ProgramRun probe = testing::runProgram(
        builtProgram("control-peer-probe"),
        testing::ProgramOptions{{user.paths().controlSocket().string()}, user.environment(), ""},
        user.folder / "probe");
    EXPECT_EQ(probe.status, 1) << probe.standardOutput;
    // The value is still the one that the resume command saved.
    EXPECT_EQ(user.savedSettings().at("automationPaused"), false);
}

} // namespace
} // namespace corvane::headlessProgramTests
