/*
 * Checks two decisions made over hand-built queue state: whether a task may be dispatched at all,
 * and whether other work holds the folder or desktop it needs. A case starts from a fresh Scene
 * that passes both, applies one change function, and passes the result to the functions under test
 * through activity(). The case name is printed on a failed expectation, so a new rule needs just a
 * new table row. No engine or journal takes part.
 */
#include "engine/work/DispatchEligibility.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::testing::dispatchEligibilityTests {
namespace {

using samples::uuid;

// The state a dispatch decision reads, with task 1 queued on chat "chat-a" in /srv/app.
struct Scene {
    WorkQueueSnapshot queue;
    std::int64_t policyUpdates = 0;
    bool reportingAvailable = true;
    std::unordered_set<Uuid> automaticTasks;
    std::vector<CodexThreadState> externalChats;
    std::vector<ContinuationAction> possibleContinuations;
    // Handed to canDispatch on its own, apart from activity(). It has its own paused flag,
    // distinct from the one in queue.configuration.
    ContinuationConfiguration configuration;
    // Also outside activity(): it goes to the exclusivity check as an argument and says whether
    // task 1 wants the desktop.
    bool needsDesktop = false;

    // The starting state must pass both checks unchanged, because the tables rely on a single
    // change being the cause of a refusal. The two chats get unrelated folders so that they don't
    // conflict by default.
    Scene() {
        queue.configuration.enabled = true;
        queue.targets = {target("chat-a", "/srv/app"), target("chat-b", "/srv/other")};
        queue.items = {samples::item(1, "chat-a")};
    }

    static WorkTarget target(std::string thread, std::string workspace) {
        return WorkTarget{.thread = ConversationRef::fromKey(thread),
                          .name = std::nullopt,
                          .executable = "/usr/bin/codex",
                          .codexHome = "/home/ada/.codex",
                          .owner = 1000,
                          .workspace = std::move(workspace)};
    }

    // The values are positional, so their order has to follow DispatchActivity. Call it after the
    // case's change has been applied.
    DispatchActivity activity() const {
        return DispatchActivity{queue,          policyUpdates, reportingAvailable,
                                automaticTasks, externalChats, possibleContinuations};
    }
};

// The default phase makes the chat busy; a case must pass "idle" to get one that holds nothing. A
// null workspace stands for a chat whose folder is unknown.
CodexThreadState outsideChat(std::string id, std::optional<std::string> workspace,
                             std::string phase = "running") {
    CodexThreadState chat{.id = ConversationRef::fromKey(id)};
    chat.workspace = std::move(workspace);
    chat.phase = std::move(phase);
    return chat;
}

ContinuationAction pendingSend(std::string thread, std::optional<std::string> workspace) {
    ContinuationAction send = samples::action(std::move(thread));
    send.workspace = std::move(workspace);
    return send;
}

TEST(DispatchEligibility, dispatchesOnlyThroughEveryGate) {
    const std::pair<const char*, std::function<void(Scene&)>> blocked[] = {
        {"a routing policy update", [](Scene& s) { s.policyUpdates = 1; }},
        {"reporting down", [](Scene& s) { s.reportingAvailable = false; }},
        {"the queue off", [](Scene& s) { s.queue.configuration.enabled = false; }},
        {"the queue paused", [](Scene& s) { s.queue.configuration.paused = true; }},
        {"an automatic task while automation pauses",
         [](Scene& s) {
             // With the queue off, an automatic task would still go out, as the allowed table
             // shows with the same two lines. The refusal therefore comes from the automation
             // pause alone.
             s.queue.configuration.enabled = false;
             s.automaticTasks = {uuid(1)};
             s.configuration.paused = true;
         }},
        {"automation stopped", [](Scene& s) { s.configuration.stopped = true; }},
        {"the task running", [](Scene& s) { s.queue.items[0].state = WorkState::running; }},
        {"another task active on the chat",
         [](Scene& s) { s.queue.items.push_back(samples::item(2, "chat-a", WorkState::validating)); }},
    };
    const std::pair<const char*, std::function<void(Scene&)>> allowed[] = {
        {"a queued task", [](Scene&) {}},
        {"a waiting task", [](Scene& s) { s.queue.items[0].state = WorkState::waiting; }},
        {"an automatic task while the queue is off",
         [](Scene& s) {
             // Being listed as automatic exempts the task from the queue's own switch.
             s.queue.configuration.enabled = false;
             s.automaticTasks = {uuid(1)};
         }},
        {"a completed task on the chat",
         [](Scene& s) { s.queue.items.push_back(samples::item(2, "chat-a", WorkState::completed)); }},
    };
    for (const auto& [name, change] : blocked) {
        Scene scene;
        change(scene);
        EXPECT_FALSE(canDispatch(scene.activity(), uuid(1), scene.configuration)) << name;
    }
    for (const auto& [name, change] : allowed) {
        Scene scene;
        change(scene);
        EXPECT_TRUE(canDispatch(scene.activity(), uuid(1), scene.configuration)) << name;
    }
    // The scene holds task 1 only, so an id that isn't in the queue must give a plain false.
    Scene scene;
    EXPECT_FALSE(canDispatch(scene.activity(), uuid(5), scene.configuration)) << "an unknown task";
}

TEST(DispatchEligibility, findsWhatHoldsTheWorkspaceOrDesktop) {
    using namespace dispatchEligibility;
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        std::optional<std::string_view> issue;
    };
    const auto activeTask = [](unsigned id, std::string thread, bool gui) {
        WorkItem item = samples::item(id, std::move(thread), WorkState::running);
        item.requiresGUI = gui;
        return item;
    };
    // Folders conflict when either contains the other: /srv/app/web lies inside /srv/app, and /srv
    // holds it. /srv/apple merely shares leading characters, so a comparison of raw text prefixes
    // would wrongly block it. An unknown or relative folder can't be ruled out and counts as a
    // conflict, except on the target chat itself, which never blocks its own task here.
    const Case cases[] = {
        {"nothing else", [](Scene&) {}, std::nullopt},
        {"an outside chat in a sibling folder",
         [](Scene& s) { s.externalChats = {outsideChat("other", "/srv/apple")}; }, std::nullopt},
        {"an outside chat inside the workspace",
         [](Scene& s) { s.externalChats = {outsideChat("other", "/srv/app/web")}; }, outsideChatBusy},
        {"an outside chat of unknown workspace",
         [](Scene& s) { s.externalChats = {outsideChat("other", std::nullopt)}; }, outsideChatBusy},
        {"an outside chat reporting a relative workspace",
         [](Scene& s) { s.externalChats = {outsideChat("other", "srv/app")}; }, outsideChatBusy},
        {"the target chat itself", [](Scene& s) { s.externalChats = {outsideChat("chat-a", std::nullopt)}; },
         std::nullopt},
        {"an idle outside chat in the workspace",
         [](Scene& s) { s.externalChats = {outsideChat("other", "/srv/app", "idle")}; }, std::nullopt},
        {"an unconfirmed send to a folder holding the workspace",
         [](Scene& s) { s.possibleContinuations = {pendingSend("other", "/srv")}; }, unconfirmedSend},
        {"an unconfirmed send of unknown workspace",
         [](Scene& s) { s.possibleContinuations = {pendingSend("other", std::nullopt)}; }, unconfirmedSend},
        {"an unconfirmed send to the target chat",
         [](Scene& s) { s.possibleContinuations = {pendingSend("chat-a", std::nullopt)}; }, std::nullopt},
        {"two GUI tasks",
         [&](Scene& s) {
             // chat-b works in /srv/other, so the folders don't meet and the desktop is the one
             // thing both tasks want.
             s.needsDesktop = true;
             s.queue.items.push_back(activeTask(2, "chat-b", true));
         },
         taskBusy},
        {"a plain task beside a GUI task elsewhere",
         [&](Scene& s) { s.queue.items.push_back(activeTask(2, "chat-b", true)); }, std::nullopt},
        {"an active task in the workspace",
         [&](Scene& s) {
             // Neither task needs the desktop here; the conflict is that /srv/app/api lies within
             // /srv/app.
             s.queue.targets.push_back(Scene::target("chat-c", "/srv/app/api"));
             s.queue.items.push_back(activeTask(2, "chat-c", false));
         },
         taskBusy},
        {"an active task whose chat left the queue",
         [&](Scene& s) { s.queue.items.push_back(activeTask(2, "chat-gone", false)); }, std::nullopt},
        {"a finished task in the workspace",
         [&](Scene& s) {
             // The folder is exactly the same this time, which leaves the completed state as the
             // reason nothing is held.
             s.queue.targets.push_back(Scene::target("chat-c", "/srv/app"));
             s.queue.items.push_back(samples::item(2, "chat-c", WorkState::completed));
         },
         std::nullopt},
    };
    for (const Case& each : cases) {
        Scene scene;
        each.change(scene);
        // Taken after the change, since adding targets may move the vector's elements. Cases only
        // append, so index 0 is still chat-a.
        const WorkTarget& target = scene.queue.targets[0];
        EXPECT_EQ(
            exclusivityIssue(scene.activity(), target, uuid(1), scene.needsDesktop, platform::canonicalPath),
            each.issue)
            << each.name;
        // Asked with the same arguments as above, so the yes-or-no form can't drift from the one
        // that gives a reason.
        EXPECT_EQ(isExclusive(scene.activity(), target, uuid(1), scene.needsDesktop, platform::canonicalPath),
                  !each.issue)
            << each.name;
    }
}

} // namespace
} // namespace corvane::testing::dispatchEligibilityTests
