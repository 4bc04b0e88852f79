// What the built application tells a Linux user about the Codex road while nothing can be sent:
// the real Codex CLI, installed by the set-up as npm installs it and found on PATH through npm's
// own link, signed in to a ChatGPT account whose backend is a stand-in on 127.0.0.1, with
// resuming on. Its app-server daemon is never started, or started and stopped again; or no codex
// is on PATH at all. `--worker-status` and the dashboard built from that status say in one
// sentence what to do.
#include "app/presentation/DashboardPresentation.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/json/Codec.hpp"
#include "tests/app/RealCodexUser.hpp"

#include <chrono>
#include <csignal>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace corvane::realCodexDaemonStatusTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ProgramRun;

constexpr std::string_view connectedText = "Connected to Codex service";

class RealCodexDaemonStatus : public testing::RealCodexUser {
protected:
    void SetUp() override {
        RealCodexUser::SetUp();
        if (IsSkipped())
            return;
        user_.extraVariables = backend_.environment(codexHome_);
        onPath(true);
    }

    void TearDown() override {
        if (application_) {
            application_->signal(SIGTERM);
            const ProgramRun ended = application_->wait(testing::hangLimit());
            EXPECT_EQ(ended.status, 0) << ended.standardError;
        }
        RealCodexUser::TearDown();
    }

    // The application's PATH: npm's folder of links, where its `codex` is, first; or without it.
    void onPath(bool codex) {
        user_.extraVariables["PATH"] =
            (codex ? codex_.program.parent_path().string() + ":" : "") + "/usr/bin:/bin";
    }

    json statusWithIssue(std::string_view issue) const {
        return user_.workerStatusWhen(
            [&](const json& snapshot) { return snapshot.value("issue", "") == issue; }, 30s);
    }

    // What the dashboard shows of that status: its coordinator publishes the status with its issue
    // as the monitor's issue.
    static DashboardPresentation dashboard(const json& status) {
        const WorkerSnapshot snapshot = corvane::json::decodeText<WorkerSnapshot>(status.dump());
        AppSettings settings;
        settings.codexContinuationEnabled = true;
        return DashboardPresentation::make({.settings = settings,
                                            .connected = true,
                                            .snapshot = &snapshot,
                                            .monitorIssue = snapshot.issue,
                                            .now = snapshot.heartbeat});
    }

    // The status and the dashboard both say the sentence, in one sentence, and the dashboard's
    // Codex line points at it.
    static void expectSaid(const json& status, std::string_view sentence) {
        EXPECT_EQ(status.value("issue", ""), sentence) << status.dump();
        EXPECT_EQ(std::string(sentence).find(". "), std::string::npos) << sentence;
        const DashboardPresentation shown = dashboard(status);
        EXPECT_EQ(shown.codex, "Needs attention");
        ASSERT_FALSE(shown.issues.empty());
        EXPECT_EQ(shown.issues.front().id, "codex");
        EXPECT_EQ(shown.issues.front().title, "Codex needs attention");
        EXPECT_EQ(shown.issues.front().detail, sentence);
    }

    std::unique_ptr<testing::StartedProgram> application_;
};

TEST_F(RealCodexDaemonStatus, NoDaemonStartedYetIsSaidWithTheCommandThatStartsIt) {
    ASSERT_FALSE(fs::exists(codexHome_ / "sessions")) << "a new user has no history yet";
    application_ = user_.startApplication("app");

    const json nothingYet = statusWithIssue(codexDaemonNotRunning);
    expectSaid(nothingYet, codexDaemonNotRunning);
    EXPECT_THAT(std::string(codexDaemonNotRunning),
                ::testing::HasSubstr("\"codex app-server daemon start\""));

    // With a conversation in the history, the history stands in and the sentence stays.
    fs::create_directories(codexHome_ / "sessions");
    const json history = user_.workerStatusWhen(
        [](const json& snapshot) {
            return snapshot.value("connection", "") == "Compatibility mode: local session history";
        },
        30s);
    expectSaid(history, codexDaemonNotRunning);
}

TEST_F(RealCodexDaemonStatus, ADaemonStoppedIsSaidAndOneStartedAgainIsNot) {
    ASSERT_TRUE(daemon_->command("start").succeeded()) << "the daemon did not start";
    application_ = user_.startApplication("app");
    const json connected = user_.workerStatusWhen(
        [](const json& snapshot) { return snapshot.value("connection", "") == connectedText; }, 30s);
    EXPECT_EQ(connected.value("connection", ""), connectedText) << connected.dump();
    EXPECT_FALSE(connected.contains("issue")) << connected.dump();

    ASSERT_TRUE(daemon_->command("stop").succeeded()) << "the daemon did not stop";
    expectSaid(statusWithIssue(codexDaemonNotRunning), codexDaemonNotRunning);

    ASSERT_TRUE(daemon_->command("start").succeeded()) << "the daemon did not start again";
    const json again = user_.workerStatusWhen(
        [](const json& snapshot) {
            return snapshot.value("connection", "") == connectedText && !snapshot.contains("issue");
        },
        30s);
    EXPECT_EQ(again.value("connection", ""), connectedText) << again.dump();
    EXPECT_FALSE(again.contains("issue")) << again.dump();
    EXPECT_TRUE(dashboard(again).issues.empty());
}

TEST_F(RealCodexDaemonStatus, NoCodexOnPathIsSaidWithHowToInstallIt) {
    onPath(false);
    ASSERT_FALSE(fs::exists("/usr/bin/codex") || fs::exists("/bin/codex"))
        << "this machine has a codex of its own";
    application_ = user_.startApplication("app");

    const std::string_view missing = platformText(
        "No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen Corvane.");
    expectSaid(statusWithIssue(missing), missing);
    EXPECT_THAT(std::string(missing), ::testing::HasSubstr("npm install -g @openai/codex"));
    EXPECT_THAT(std::string(missing), ::testing::HasSubstr("on PATH"));
}

} // namespace
} // namespace corvane::realCodexDaemonStatusTests
