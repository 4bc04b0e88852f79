/*
 * Sends put and move commands to a queue engine started from a planted journal, then compares the
 * refusal text or the tasks that were stored. A test first extends planted and then calls begin,
 * which writes it and starts the engine; later changes to planted have no effect. The helpers
 * return an empty string for success, and items and order read the journal back, so both the
 * answer and the saved state are checked. New tasks are normalised and matched to an enrolled
 * target, while edits keep what the queue had recorded.
 */
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineBacklogTests {
namespace {

using samples::uuid;

// The key holds two ids. The first, uuid(7), is also the account context that the fixture gives
// this session's target, so the two have to change together.
const std::string cliChat = "agent:codex:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
const std::string backlogFull = "invalid: The backlog holds at most 200 unfinished tasks";
// One message answers several different content errors, so a failing expectation is told apart by
// its case name and not by this text.
const std::string contentRefused = "invalid: Provide an enrolled chat, instructions, criteria and checks "
                                   "(including a GUI check for UI tasks); maximum 24 KiB";

// A queue with the desktop chat chat-a and the command-line session cliChat enrolled, both idle.
class BacklogTest : public work::QueueEngineFixture {
public:
    // Declared before desktop, whose initialiser reads it; members are initialised in the order of
    // declaration.
    std::string workspace = queue.directory("ws");
    WorkTarget desktop = [this] {
        WorkTarget target = work::codexChat(queue, "chat-a", workspace);
        target.accountContextID = uuid(70);
        return target;
    }();
    WorkQueueSnapshot planted;

    // Each target gets a chat under the same key and workspace. A target without a chat could not
    // be observed when a new task for it is put.
    BacklogTest() {
        WorkTarget session = work::codexChat(queue, cliChat, workspace);
        session.accountContextID = uuid(7);
        session.product = AgentProduct::codex;
        planted.targets = {desktop, session};
        world.chats["chat-a"] = work::chatIn("chat-a", workspace);
        world.chats[cliChat] = work::chatIn(cliChat, workspace);
    }

    // The journal is written first because the engine takes its tasks and targets from it when it
    // starts.
    void begin() {
        queue.plant(planted);
        start(true, true, false);
    }
    // Gives the failure as text, with its kind in front where it has one, as in "invalid: Select
    // an enrolled target", and an empty string when the command succeeded.
    std::string command(WorkQueueCommand command) { return failureOf(io, queueEngine->command(command, {})); }
    std::string put(const WorkItem& item) { return command(workQueueCommand::Put{item}); }
    std::vector<WorkItem> items() { return queue.stored().items; }
    // Reduces each id to its last byte, which is enough for the ids 1 to 3 used with it. A byte
    // ends at 255, so larger task numbers could not be told apart this way.
    std::vector<unsigned> order() {
        std::vector<unsigned> ids;
        for (const WorkItem& item : items())
            ids.push_back(item.id.bytes().back());
        return ids;
    }
};

TEST_F(BacklogTest, storesANewTaskPreparedForItsTarget) {
    // Set before the put, because the chat is read when the new task arrives and its failure
    // becomes the task's recovery source.
    world.chats["chat-a"].thread.failureID = "failure-1";
    begin();
    WorkItem item = work::task(1, "CHAT-A");
    item.title = "  Fix the build \n";
    item.checks.push_back(WorkCheck{uuid(91), "screenshot", WorkCheck::Kind::gui});
    // Counters sent with a new task are not taken over: 3 follow-ups become 0 and the 4 total runs
    // become absent. An edit behaves differently and keeps the submitted follow-up count.
    item.noProgressFollowups = 3;
    item.totalRuns = 4;
    ASSERT_EQ(put(item), "");
    const WorkItem stored = items().at(0);
    EXPECT_EQ(stored.thread.key(), "chat-a");
    EXPECT_EQ(stored.originThread, ConversationRef::fromKey("chat-a"));
    EXPECT_EQ(stored.title, "Fix the build");
    EXPECT_TRUE(stored.requiresGUI) << "set by the gui check";
    EXPECT_EQ(stored.executionSurfaces, std::vector{AgentExecutionSurface::desktop});
    EXPECT_EQ(stored.noProgressFollowups, 0);
    EXPECT_FALSE(stored.totalRuns);
    EXPECT_EQ(stored.dataAccountIDs, std::vector<Uuid>{});
    ASSERT_TRUE(stored.recoverySource);
    EXPECT_EQ(stored.recoverySource->failureID, "failure-1");

    WorkItem gui = work::task(2, cliChat);
    gui.checks.push_back(WorkCheck{uuid(92), "screenshot", WorkCheck::Kind::gui});
    EXPECT_EQ(put(gui), "invalid: GUI tasks require a local desktop target");
    EXPECT_EQ(put(work::task(3, "chat-z")), "No such chat") << "a new task's chat is observed first";
    // Once the chat exists the same put gets one step further and fails on enrolment, which shows
    // the order of the two checks.
    world.chats["chat-z"] = work::chatIn("chat-z", workspace);
    EXPECT_EQ(put(work::task(3, "chat-z")), "invalid: Select an enrolled target");
    EXPECT_EQ(put(work::task(4, cliChat)), "");
    EXPECT_FALSE(items().back().executionSurfaces) << "a command-line target gets no surface list";
}

TEST_F(BacklogTest, refusesTasksItCannotWorkOnOrJudge) {
    const std::string surfaceRefused = "invalid: Review the task's selected execution surface";
    struct Case {
        std::string name;
        std::function<void(WorkItem&)> change;
        std::string outcome;
    };
    // An empty surface list is not the same as an absent one: absent gets the desktop default,
    // empty is refused. For the size limit, 24 KiB is 24 * 1024 = 24576, so 24576 characters of
    // instructions leave no room for the rest of the task, while 23800 leave 776.
    const std::vector<Case> cases{
        {"empty surface list", [](WorkItem& item) { item.executionSurfaces.emplace(); }, surfaceRefused},
        {"desktop twice",
         [](WorkItem& item) {
             item.executionSurfaces = {AgentExecutionSurface::desktop, AgentExecutionSurface::desktop};
         },
         surfaceRefused},
        {"command line for a desktop target",
         [](WorkItem& item) { item.executionSurfaces = {AgentExecutionSurface::cli}; }, surfaceRefused},
        {"a criterion twice",
         [](WorkItem& item) {
             item.acceptanceCriteria = {"A", "A"};
         },
         contentRefused},
        {"a blank check name", [](WorkItem& item) { item.checks[0].name = "  "; }, contentRefused},
        {"no instructions", [](WorkItem& item) { item.instructions = " \n"; }, contentRefused},
        {"a UI task without a GUI check", [](WorkItem& item) { item.requiresGUI = true; }, contentRefused},
        {"larger than 24 KiB", [](WorkItem& item) { item.instructions = std::string(24576, 'x'); },
         contentRefused},
        {"just under 24 KiB", [](WorkItem& item) { item.instructions = std::string(23800, 'x'); }, ""},
    };
    begin();
    unsigned id = 10;
    for (const Case& each : cases) {
        // The increment comes first, so the cases use ids 11 to 19. A new id each time makes every
        // put a new task and not an edit of an earlier one.
        WorkItem item = work::task(++id, "chat-a");
        each.change(item);
        EXPECT_EQ(put(item), each.outcome) << each.name;
    }
    // Only the last case is accepted, so a single stored task also proves that the refused ones
    // left nothing behind.
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(BacklogTest, waitsForTheAccountOfARoutedTask) {
    // Planted and started here instead of through begin, since a routed task needs the default
    // start with its routing engine.
    queue.plant(planted);
    start();
    WorkItem routed = work::task(1, "chat-a");
    routed.routing = TaskRouting{uuid(60), std::nullopt, 0};
    EXPECT_EQ(put(routed), "unavailable: Wait for native account discovery before approving routed work");
    // The account appears while the engine is running, and the unchanged task is then accepted.
    // Its project is taken from the routing, uuid(60), and its data account is the one just
    // registered.
    const Uuid account = registerAccount(70, queue.codexHome);
    ASSERT_EQ(put(routed), "");
    EXPECT_EQ(items().at(0).dataAccountIDs, std::vector{account});
    EXPECT_EQ(items().at(0).projectID, uuid(60));
}

TEST_F(BacklogTest, holdsAtMostTwoHundredUnfinishedTasks) {
    // Odd numbers wait and even ones are queued, so both states are shown to count as unfinished.
    // The completed and cancelled tasks below do not count, which leaves room for exactly one
    // more.
    for (unsigned n = 1; n <= 199; ++n)
        planted.items.push_back(work::task(n, "chat-a", n % 2 ? WorkState::waiting : WorkState::queued));
    planted.items.push_back(work::task(300, "chat-a", WorkState::completed));
    planted.items.push_back(work::task(301, "chat-a", WorkState::cancelled));
    begin();
    EXPECT_EQ(put(work::task(400, "chat-a")), "") << "the 200th";
    EXPECT_EQ(put(work::task(401, "chat-a")), backlogFull);
    // 199 unfinished, 2 finished and the one accepted task make 202; the refused one is not among
    // them.
    EXPECT_EQ(items().size(), 202u);
}

TEST_F(BacklogTest, admitsBoundedTestsOfAtMostAnHour) {
    begin();
    // The deadline is relative to the test clock, which stands still between building the task and
    // putting it. That makes the limit exact: 3600 seconds pass and 3601 do not.
    const auto bounded = [&](unsigned id, double seconds, std::int64_t approved = 1) {
        WorkItem item = work::task(id, "chat-a");
        item.dispatchBounds = WorkDispatchBounds{.id = uuid(id + 50),
                                                 .targets = {desktop},
                                                 .approvedDispatches = approved,
                                                 .expiresAt = clock.now().advanced(seconds)};
        return item;
    };
    const std::string refused = "invalid: Review one or two exact enrolled desktop targets, phase approvals "
                                "and a deadline within one hour";
    EXPECT_EQ(put(bounded(1, 3600)), "");
    EXPECT_EQ(put(bounded(2, 3601)), refused);
    EXPECT_EQ(put(bounded(3, 600, 0)), refused) << "no approved dispatch";
    WorkItem twoTargets = bounded(4, 600);
    WorkTarget second = work::codexChat(queue, "chat-b", workspace);
    twoTargets.dispatchBounds->targets.push_back(second);
    EXPECT_EQ(put(twoTargets), refused) << "not enrolled, and not routed";
    WorkItem changed = bounded(5, 600);
    // The bounds carry a whole copy of the target, and one differing field is enough for refusal
    // even though the chat is enrolled.
    changed.dispatchBounds->targets[0].guiQualified = true;
    EXPECT_EQ(put(changed), refused) << "not the enrolled target exactly";
}

TEST_F(BacklogTest, replacesOnlyUnstartedTasksInPlaceKeepingWhatTheQueueRecorded) {
    WorkItem managed = work::task(2, "chat-a");
    managed.originThread = ConversationRef::fromKey("chat-origin");
    managed.recoverySource =
        WorkRecoverySource{ConversationRef::fromKey("chat-a"), "f-1", std::nullopt, std::nullopt};
    managed.sourceKey = "source-1";
    managed.autoManaged = true;
    managed.dataAccountIDs = std::vector{uuid(71)};
    // The run was cancelled and the task is waiting, yet the task counts as started: having a run
    // at all is what rules out an edit.
    WorkItem started = work::task(3, "chat-a", WorkState::waiting);
    started.runs.push_back(work::sentRun(30, "chat-a", ContinuationState::cancelled));
    planted.items = {work::task(1, "chat-a"), managed, started};
    begin();

    // Carries none of the fields that the planted task holds, such as sourceKey or recoverySource.
    // Finding them on the stored task shows that the edit did not wipe them.
    WorkItem edit = work::task(2, "chat-a");
    edit.title = "Edited";
    edit.noProgressFollowups = 2;
    ASSERT_EQ(put(edit), "");
    EXPECT_EQ(order(), (std::vector<unsigned>{1, 2, 3}));
    const WorkItem stored = items()[1];
    EXPECT_EQ(stored.title, "Edited");
    EXPECT_EQ(stored.originThread, ConversationRef::fromKey("chat-origin"));
    EXPECT_EQ(stored.recoverySource, managed.recoverySource);
    EXPECT_EQ(stored.sourceKey, "source-1");
    EXPECT_EQ(stored.autoManaged, true);
    EXPECT_EQ(stored.dataAccountIDs, managed.dataAccountIDs);
    EXPECT_EQ(stored.noProgressFollowups, 2) << "as submitted";
    EXPECT_FALSE(stored.executionSurfaces) << "an edit gets no default surface list";
    EXPECT_EQ(put(work::task(3, "chat-a")), "invalid: Only unstarted backlog items can be edited");
    EXPECT_EQ(std::ranges::count(world.calls, std::string("read chat-a")), 0)
        << "existing tasks are not observed";
}

TEST_F(BacklogTest, movesTasksBeforeAnotherOrToTheEnd) {
    planted.items = {work::task(1, "chat-a"), work::task(2, "chat-a"), work::task(3, "chat-a")};
    begin();
    const auto move = [&](unsigned id, std::optional<unsigned> before) {
        return command(
            workQueueCommand::Move{uuid(id), before ? std::optional(uuid(*before)) : std::nullopt});
    };
    // Starting from 1, 2, 3, moving 1 without a destination gives 2, 3, 1, and moving it before 2
    // restores 1, 2, 3. A task moved before itself stays where it is.
    EXPECT_EQ(move(1, std::nullopt), "");
    EXPECT_EQ(order(), (std::vector<unsigned>{2, 3, 1}));
    EXPECT_EQ(move(1, 2), "");
    EXPECT_EQ(order(), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(move(3, 3), "");
    EXPECT_EQ(move(9, 1), "") << "an unknown task moves nothing";
    // A missing destination is an error, unlike a missing task to move. The order checked
    // afterwards shows that task 1 was not taken out of the list before the refusal.
    EXPECT_EQ(move(1, 9), "invalid: The destination task no longer exists");
    EXPECT_EQ(order(), (std::vector<unsigned>{1, 2, 3}));
}

} // namespace
} // namespace corvane::testing::workQueueEngineBacklogTests
