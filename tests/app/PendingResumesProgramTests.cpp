// The built program holding many pending resumes: its dashboard, open as at a first start, shows
// them while hooks, worker commands and a quit keep their pace; schedules made many at once are
// each performed or told that Corvane is busy; pending messages too long to list whole are
// all listed, each with its id; and more pending than one answer carries are listed next due
// first and the rest counted.
#include "domain/json/Codec.hpp"
#include "domain/worker/HistoryBound.hpp"
#include "networking/control/WorkerClient.hpp"
#include "tests/app/CodexHistory.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/support/Patience.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::pendingResumesProgramTests {
namespace {

using namespace std::chrono_literals;
using testing::codexThreadID;
using testing::CorvaneUser;
using testing::ProgramRun;

std::vector<std::string> conversations(int count) {
    std::vector<std::string> threads;
    for (int number = 0; number < count; ++number)
        threads.push_back(codexThreadID(number));
    return threads;
}

// The worker's status once `ready` holds for it; every status on the way must be answered within
// the client's own wait for the reply.
nlohmann::json statusOnce(const CorvaneUser& user, const std::function<bool(const nlohmann::json&)>& ready) {
    nlohmann::json snapshot;
    const bool became = testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
            EXPECT_NE(status.standardError, std::string(WorkerClient::unansweredText) + "\n");
            if (status.status != 0)
                return false;
            snapshot = nlohmann::json::parse(status.standardOutput);
            return ready(snapshot);
        },
        100ms);
    EXPECT_TRUE(became) << "the status never became ready: " << snapshot.dump().substr(0, 500);
    return snapshot;
}

std::size_t pendingCount(const nlohmann::json& snapshot) {
    std::size_t count = 0;
    for (const nlohmann::json& action : snapshot.value("actions", nlohmann::json::array()))
        count += action.at("state") == "pending" ? 1 : 0;
    return count;
}

TEST(PendingResumesProgram, FifteenHundredPendingResumesLeaveHooksTheStatusAndTheQuitAnswered) {
    // Paused, so that a prompt is decided at once: it is left to the user.
    CorvaneUser user(R"({"automationPaused":true})");
    user.writePendingActions(conversations(1500));
    const auto application = user.startApplication("app");

    const nlohmann::json snapshot =
        statusOnce(user, [](const nlohmann::json& status) { return pendingCount(status) == 1500; });
    EXPECT_EQ(pendingCount(snapshot), 1500u);
    // The dashboard's poll brings the list to the page meanwhile: prompts asked over that time are
    // answered while it draws. How long an answer takes with many pending is measured in bench/.
    for (int prompt = 0; prompt < 3; ++prompt) {
        const ProgramRun answered = user.askForBash();
        EXPECT_EQ(answered.status, 0) << "prompt " << prompt;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(user.activity(3).size(), 3u);

    application->signal(SIGTERM);
    const ProgramRun ended = application->wait(testing::hangLimit());
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.status, 0) << ended.standardError;
}

// A user whose Codex history the program reads from disk, with a pending resume for each of the
// first `pending` of its conversations.
struct HistoryUser {
    static constexpr int conversationCount = 200;

    explicit HistoryUser(int pending)
        : user("{}") {
        testing::writeCodexHistory(user.folder / "home" / ".codex", conversationCount);
        testing::installDesktopCodexTool(user.folder / "home");
        user.writePendingActions(conversations(pending));
        application = user.startApplication("app");
        statusOnce(user, [&](const nlohmann::json& status) {
            return status.value("connection", "") == "Compatibility mode: local session history" &&
                   pendingCount(status) == static_cast<std::size_t>(pending);
        });
    }

    // A schedule by the headless client, given the whole of its wait for room and for the reply:
    // the client's own bounds end it, and the time limit only a hang.
    ProgramRun schedule(int conversation, const std::string& message, const std::string& scratch) const {
        return user.run("corvane", scratch, {"--worker-schedule", codexThreadID(conversation), "5", message});
    }

    CorvaneUser user;
    std::unique_ptr<testing::StartedProgram> application;
};

// Many more schedules at once than the server serves, with many resumes pending: each waits
// for room and is performed, or is told that Corvane is busy once it has waited its whole time for
// room; none is refused while there was room, nothing is performed twice and nothing is lost.
TEST(PendingResumesProgram, SchedulesMadeAtOnceArePerformedOrToldCorvaneIsBusy) {
    const HistoryUser history(HistoryUser::conversationCount);
    // Three times as many as the server serves at once. Each headless client is a process of the
    // whole program, costly to start in an instrumented build, so the two hundred at once of the
    // control server's own test would measure process starts here.
    constexpr int schedules = 3 * 16;
    std::vector<std::future<ProgramRun>> runs;
    for (int number = 0; number < schedules; ++number)
        runs.push_back(std::async(std::launch::async, [&, number] {
            return history.schedule(number, "Resume " + std::to_string(number),
                                    "schedule-" + std::to_string(number));
        }));
    std::set<std::string> performed;
    for (int number = 0; number < schedules; ++number) {
        const ProgramRun run = runs[static_cast<std::size_t>(number)].get();
        if (run.status == 0) {
            performed.insert("Resume " + std::to_string(number));
            continue;
        }
        EXPECT_EQ(run.standardError, std::string(WorkerClient::busyText) + "\n")
            << "schedule " << number << " ended with status " << run.status << " after "
            << std::chrono::duration<double>(run.duration).count() << " s";
        EXPECT_GE(run.duration, WorkerClient::Options{}.busyRetry)
            << "refused while there was room: " << number;
    }

    // Each schedule performed replaced its conversation's pending resume, and no other did.
    const nlohmann::json snapshot = statusOnce(history.user, [](const nlohmann::json&) { return true; });
    EXPECT_EQ(pendingCount(snapshot), static_cast<std::size_t>(HistoryUser::conversationCount));
    std::set<std::string> scheduled;
    for (const nlohmann::json& action : snapshot.at("actions"))
        if (action.at("state") == "pending" && action.at("message") != "Please go on with the next step.")
            scheduled.insert(action.at("message").get<std::string>());
    EXPECT_EQ(scheduled, performed);
    EXPECT_FALSE(performed.empty());
}

// Eleven pending messages of 120 KB are more than one answer carries: each schedule and the
// status list every pending action with its id, each message by its beginning and its length.
TEST(PendingResumesProgram, LongPendingMessagesAreAllListedWithTheirIds) {
    const HistoryUser history(0);
    constexpr int schedules = 11;
    std::vector<std::future<ProgramRun>> runs;
    for (int number = 0; number < schedules; ++number)
        runs.push_back(std::async(std::launch::async, [&, number] {
            return history.schedule(number, std::string(120000, static_cast<char>('a' + number)),
                                    "schedule-" + std::to_string(number));
        }));
    // Each answer lists the action it made, among all those pending then.
    std::set<std::string> scheduled;
    for (int number = 0; number < schedules; ++number) {
        const ProgramRun run = runs[static_cast<std::size_t>(number)].get();
        ASSERT_EQ(run.status, 0) << run.standardError;
        const nlohmann::json answer = nlohmann::json::parse(run.standardOutput);
        ASSERT_TRUE(answer.contains("actions")) << run.standardOutput.substr(0, 300);
        for (const nlohmann::json& action : answer.at("actions"))
            if (action.at("thread") == codexThreadID(number))
                scheduled.insert(action.at("id").get<std::string>());
    }
    ASSERT_EQ(scheduled.size(), static_cast<std::size_t>(schedules));

    const nlohmann::json status = statusOnce(history.user, [](const nlohmann::json&) { return true; });
    std::set<std::string> listed;
    for (const nlohmann::json& action : status.at("actions")) {
        if (action.at("state") != "pending")
            continue;
        listed.insert(action.at("id").get<std::string>());
        EXPECT_EQ(action.at("message").get<std::string>().size(), HistoryBound::listedMessageBytes);
        EXPECT_EQ(action.at("messageBytes"), 120000);
    }
    EXPECT_EQ(listed, scheduled);
}

// Pending actions of as many conversations, each with this message, due in an order of their
// own unlike the journal's: action n is due at a time that a step through the numbers gives.
std::vector<ContinuationAction> pendingInAnOrderOfTheirOwn(int count, const std::string& message) {
    std::vector<ContinuationAction> actions;
    for (int number = 0; number < count; ++number) {
        const double due = 3600 + 60.0 * ((number * 7919) % count);
        actions.push_back(CorvaneUser::pendingAction(codexThreadID(number), message, due));
    }
    return actions;
}

std::string idText(const ContinuationAction& action) {
    return json::encodeText(action.id).substr(1, 36);
}

// The ids of the pending actions the status lists, in its order.
std::vector<std::string> listedPending(const nlohmann::json& status) {
    std::vector<std::string> listed;
    for (const nlohmann::json& action : status.at("actions")) {
        EXPECT_EQ(action.at("state"), "pending");
        listed.push_back(action.at("id").get<std::string>());
    }
    return listed;
}

// Cancels the action by its id, through the headless client; the status then shows it cancelled,
// and the others of the `pending` still pending, listed or counted.
void expectCancelledByItsId(const CorvaneUser& user, const std::string& id, std::size_t pending) {
    const ProgramRun cancelled = user.run("corvane", "cancel", {"--worker-cancel", id});
    ASSERT_EQ(cancelled.status, 0) << cancelled.standardError;
    const nlohmann::json after = user.workerStatus();
    const std::size_t omittedAfter = after.value("omittedUnsettledActions", 0);
    std::size_t pendingAfter = 0;
    bool foundCancelled = false;
    for (const nlohmann::json& action : after.at("actions")) {
        pendingAfter += action.at("state") == "pending" ? 1 : 0;
        foundCancelled = foundCancelled || (action.at("id") == id && action.at("state") == "cancelled");
    }
    EXPECT_TRUE(foundCancelled);
    EXPECT_EQ(pendingAfter + omittedAfter, pending - 1);
}

// Six hundred pending messages of 5,000 bytes are more than one answer carries even by their
// beginnings: the status still answers, listing the next due with their ids and counting the
// rest, and an action is cancelled by its id whether it was listed or not.
TEST(PendingResumesProgram, TheStatusOfSixHundredLongPendingMessagesListsTheNextDueAndCountsTheRest) {
    CorvaneUser user("{}");
    constexpr int count = 600;
    const std::vector<ContinuationAction> actions = pendingInAnOrderOfTheirOwn(count, std::string(5000, 'm'));
    user.writeActions(actions);
    const auto application = user.startApplication("app");

    const nlohmann::json status =
        statusOnce(user, [](const nlohmann::json& snapshot) { return snapshot.contains("actions"); });
    ASSERT_FALSE(status.contains("issue")) << status.at("issue");
    std::vector<ContinuationAction> byDue = actions;
    std::ranges::sort(byDue, {}, &ContinuationAction::due);
    for (const nlohmann::json& action : status.at("actions")) {
        EXPECT_LE(action.at("message").get<std::string>().size(), HistoryBound::listedMessageBytes);
        EXPECT_EQ(action.at("messageBytes"), 5000);
    }
    const std::vector<std::string> listedInOrder = listedPending(status);
    const std::set<std::string> listed(listedInOrder.begin(), listedInOrder.end());
    ASSERT_FALSE(listed.empty());
    const std::size_t omitted = status.value("omittedUnsettledActions", 0);
    EXPECT_EQ(listed.size() + omitted, static_cast<std::size_t>(count));
    // The listed are the next due (the action listed first aside, which is kept in any case).
    std::size_t nextDueListed = 0;
    for (std::size_t index = 0; index < listed.size() - 1; ++index)
        nextDueListed += listed.contains(idText(byDue[index])) ? 1 : 0;
    EXPECT_EQ(nextDueListed, listed.size() - 1);

    expectCancelledByItsId(user, idText(byDue.back()), count);
}

// Six thousand short pending messages are more than one answer carries even cut to their
// shortest: the status lists the next due, next due first, after the action it lists first
// whatever its due time, and counts the rest; one left out is cancelled by its id.
TEST(PendingResumesProgram, TheStatusOfSixThousandShortPendingMessagesListsTheNextDueFirstAndCountsTheRest) {
    CorvaneUser user("{}");
    constexpr int count = 6000;
    const std::vector<ContinuationAction> actions = pendingInAnOrderOfTheirOwn(count, "Please go on.");
    user.writeActions(actions);
    const auto application = user.startApplication("app");

    const nlohmann::json status =
        statusOnce(user, [](const nlohmann::json& snapshot) { return snapshot.contains("actions"); });
    ASSERT_FALSE(status.contains("issue")) << status.at("issue");
    const std::vector<std::string> listed = listedPending(status);
    ASSERT_GE(listed.size(), 2u);
    const std::size_t omitted = status.value("omittedUnsettledActions", 0);
    ASSERT_GT(omitted, 0u) << "all " << count << " fit: the bound is not reached";
    EXPECT_EQ(listed.size() + omitted, static_cast<std::size_t>(count));

    std::vector<std::string> nextDue;
    std::vector<ContinuationAction> byDue = actions;
    std::ranges::sort(byDue, {}, &ContinuationAction::due);
    for (const ContinuationAction& action : byDue)
        if (idText(action) != listed.front() && nextDue.size() < listed.size() - 1)
            nextDue.push_back(idText(action));
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), nextDue);

    const std::string dueLast = idText(byDue.back());
    ASSERT_EQ(std::ranges::count(listed, dueLast), 0) << "the one due last is listed";
    expectCancelledByItsId(user, dueLast, count);
}

} // namespace
} // namespace corvane::pendingResumesProgramTests
