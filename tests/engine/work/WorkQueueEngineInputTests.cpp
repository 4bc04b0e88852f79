/*
 * Covers the calls that feed the engine from outside its command path: adopting a managed task
 * under a source key, assigning routing, and withdrawing the billing verification. Tests first
 * edit the planted snapshot, then call begin to store it and start the engine, and afterwards
 * judge the result by what the journal holds. The last test plants a journal of another owner and
 * expects the engine to refuse these calls and leave the file untouched.
 */
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineInputTests {
namespace {

using samples::uuid;

const std::string identityChanged = "invalid: Managed task identity changed";
const std::string routingLocked = "invalid: Only stopped, unsubmitted tasks can change routing";

class EngineInputTest : public work::QueueEngineFixture {
public:
    std::string workspace = queue.directory("ws");
    WorkQueueSnapshot planted;
    WorkCheckpoint checkpoint = [] {
        WorkCheckpoint managed;
        managed.completed = "Managed so far";
        return managed;
    }();

    // Makes chat-a known both as an enrolled target and as a chat in the world. A task for chat-z,
    // which is in neither, is refused.
    EngineInputTest() {
        planted.targets = {work::codexChat(queue, "chat-a", workspace)};
        world.chats["chat-a"] = work::chatIn("chat-a", workspace);
    }
    // Call it after the last edit to planted; later edits do not reach the engine.
    void begin() {
        queue.plant(planted);
        start(true, true, false);
    }
    std::string adopt(const WorkItem& item, const std::string& key) {
        return failureOf(io, queueEngine->adopt(item, key, checkpoint, {}));
    }
    std::string assign(unsigned id, std::optional<TaskRouting> request) {
        return failureOf(io, queueEngine->assign(uuid(id), request));
    }
    // Reads the journal and not the engine's memory, so it shows what was really saved. An index
    // past the end throws.
    WorkItem stored(unsigned index = 0) { return queue.stored().items.at(index); }
};

TEST_F(EngineInputTest, adoptsAManagedTaskOnceBySourceKey) {
    begin();
    WorkItem item = work::task(1, "chat-a");
    // The routing names project uuid(60), and the adopted task is expected to take its projectID
    // from there.
    item.routing = TaskRouting{uuid(60), std::nullopt, 0};
    ASSERT_EQ(adopt(item, "source-1"), "");
    const WorkItem adopted = stored();
    EXPECT_EQ(adopted.state, WorkState::queued) << "put first";
    EXPECT_EQ(adopted.autoManaged, true);
    EXPECT_EQ(adopted.sourceKey, "source-1");
    EXPECT_EQ(adopted.checkpoint, checkpoint);
    EXPECT_EQ(adopted.projectID, uuid(60));
    EXPECT_TRUE(run(io, queueEngine->hasSource("source-1")));

    const std::string bytes = queue.bytes();
    // Equal bytes alone would not rule out a rewrite with the same content. The write time has to
    // stay the same too, so a repeated adoption must not save at all.
    const auto written = std::filesystem::last_write_time(queue.journalPath);
    EXPECT_EQ(adopt(item, "source-1"), "");
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(queue.journalPath), written);
    // Task and source key are bound to each other: the same task under a second key is refused,
    // and so is the first key with different instructions.
    EXPECT_EQ(adopt(item, "source-2"), identityChanged);
    WorkItem otherInstructions = item;
    otherInstructions.instructions = "Something else";
    EXPECT_EQ(adopt(otherInstructions, "source-1"), identityChanged);
}

TEST_F(EngineInputTest, adoptsATaskTheOwnerPutEarlier) {
    planted.items = {work::task(1, "chat-a")};
    begin();
    ASSERT_EQ(adopt(work::task(1, "chat-a"), "source-1"), "");
    EXPECT_EQ(stored().autoManaged, true);
    EXPECT_FALSE(stored().projectID) << "no routing request, no project";
    EXPECT_EQ(adopt(work::task(2, "chat-z"), "source-2"), "No such chat") << "the put's error";
    EXPECT_EQ(queue.stored().items.size(), 1u);
}

TEST_F(EngineInputTest, assignsRoutingOnlyToStoppedUnsubmittedTasks) {
    // An uncertain run may have reached its chat, so the task does not count as unsubmitted
    // although it is waiting.
    WorkItem uncertain = work::task(1, "chat-a", WorkState::waiting);
    uncertain.runs.push_back(work::sentRun(10, "chat-a", ContinuationState::uncertain));
    WorkItem withdrawn = work::task(2, "chat-a", WorkState::waiting);
    // A cancelled run does not lock the routing, so this is the one planted task that accepts the
    // request.
    withdrawn.runs.push_back(work::sentRun(20, "chat-a", ContinuationState::cancelled));
    withdrawn.projectID = uuid(61);
    planted.items = {uncertain, withdrawn, work::task(3, "chat-a", WorkState::running)};
    begin();
    const TaskRouting request{uuid(62), std::nullopt, 3};
    EXPECT_EQ(assign(1, request), routingLocked);
    EXPECT_EQ(assign(3, request), routingLocked);
    // No task has this id, and the answer is the same as for a locked one.
    EXPECT_EQ(assign(9, request), routingLocked);
    ASSERT_EQ(assign(2, request), "");
    EXPECT_EQ(stored(1).routing, request);
    EXPECT_EQ(stored(1).projectID, uuid(62));
    ASSERT_EQ(assign(2, std::nullopt), "");
    EXPECT_FALSE(stored(1).routing);
    EXPECT_EQ(stored(1).projectID, uuid(62)) << "clearing keeps the project";
}

TEST_F(EngineInputTest, withdrawsTheBillingVerification) {
    planted.configuration.subscriptionOnlyVerified = true;
    planted.configuration.maximumUsedPercent = 70;
    begin();
    ASSERT_EQ(failureOf(io, queueEngine->invalidateBillingVerification()), "");
    // Starting from the planted configuration and flipping one flag shows that the other settings,
    // such as the 70 percent limit, survive the call.
    WorkQueueConfiguration expected = planted.configuration;
    expected.subscriptionOnlyVerified = false;
    EXPECT_EQ(queue.stored().configuration, expected);
}

TEST_F(EngineInputTest, aHeldQueueRefusesEveryChangeWithItsIssue) {
    // Saved under a different owner number, so the engine finds a journal that does not match and
    // holds the queue when it starts.
    WorkQueueJournal(queue.journalPath, work::queueOwner() + 1, queue.codexHome).save(WorkQueueSnapshot{});
    const std::string bytes = queue.bytes();
    start();
    const std::string held =
        "unavailable: Work queue held: Work queue version, owner or Codex home does not match";
    EXPECT_EQ(adopt(work::task(1, "chat-a"), "source-1"), held);
    EXPECT_EQ(assign(1, std::nullopt), held);
    EXPECT_EQ(failureOf(io, queueEngine->invalidateBillingVerification()), held);
    // A held queue must not be overwritten, or the other owner's journal would be lost.
    EXPECT_EQ(queue.bytes(), bytes);
}

} // namespace
} // namespace corvane::testing::workQueueEngineInputTests
