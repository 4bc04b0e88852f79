/*
 * Checks the store that keeps the queue in memory and in its journal together. A table runs each
 * transition on a freshly planted journal and compares the task, the status and the file before
 * and after: a real change reaches both places, while one that changes nothing leaves the file
 * alone. A second test breaks the journal's writes and shows that the store then drops the change,
 * records an issue and refuses later writes until the app is started again, even once the file
 * works.
 */
#include "domain/core/Refusal.hpp"
#include "engine/work/WorkQueueStore.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::testing::workQueueStoreTests {
namespace {

using samples::uuid;
using work::QueueFolder;

// A journal holding: 1 queued; 2 waiting for "Allowance low"; 3 running with a confirmed run;
// 4 completed; 5 waiting with a queued run and a closed bounded test.
class WorkQueueStoreTest : public ::testing::Test {
public:
    QueueFolder folder;

    WorkQueueStoreTest() { plantInto(folder); }

    // Static and given its folder, so that the table test can plant a new journal for each case
    // instead of sharing the fixture's.
    static void plantInto(const QueueFolder& folder) {
        WorkQueueSnapshot queue;
        const WorkTarget chat = work::codexChat(folder, "chat-a", "/srv/app");
        queue.targets = {chat};
        WorkItem waiting = work::task(2, "chat-a", WorkState::waiting);
        waiting.reason = "Allowance low";
        WorkItem running = work::task(3, "chat-a", WorkState::running);
        running.runs = {work::sentRun(30, "chat-a")};
        WorkItem bounded = work::task(5, "chat-a", WorkState::waiting);
        bounded.runs = {work::sentRun(50, "chat-a", ContinuationState::queued)};
        // The bounds already carry a closed reason, so the uncertain case can show that the reason
        // is replaced and not merely filled in.
        bounded.dispatchBounds =
            WorkDispatchBounds{.id = uuid(51),
                               .targets = {chat},
                               .approvedDispatches = 1,
                               .expiresAt = Date{100},
                               .closedReason = "Bounded test expired; review a new test"};
        queue.items = {work::task(1, "chat-a"), waiting, running,
                       work::task(4, "chat-a", WorkState::completed), bounded};
        folder.plant(queue);
    }
};

// An empty lastDelivery or closedReason means that the case does not compare that value, not that
// the task must lack it.
struct Expected {
    WorkState state;
    std::string reason;
    std::optional<ContinuationState> lastDelivery = std::nullopt;
    std::optional<std::string> closedReason = std::nullopt;
};

// Waiting is open to queued and waiting tasks but not to a running one, and repeating the same
// reason counts as no change. Review takes even a completed task.
TEST_F(WorkQueueStoreTest, movesTasksAlongTheirEdgesAndJournalsEachRealChange) {
    struct Case {
        const char* name;
        std::function<void(WorkQueueStore&)> transition;
        // The task to compare, which need not be the one the transition names. Cases that act on
        // the unknown id 9 look at task 1 instead, because the lookup's result is dereferenced.
        Uuid task;
        std::optional<Expected> expected; // nothing: the task and the journal stay as they were
        std::string status = "Work queue is off";
    };
    // Reviewing an unknown task still sets the status, yet the journal's bytes stay the same. A
    // status can thus change without a save, and it is checked apart from the expected task.
    const Case cases[] = {
        {"waiting again for the same reason",
         [](WorkQueueStore& s) { s.markWaiting(uuid(2), "Allowance low"); }, uuid(2), std::nullopt},
        {"waiting for a new reason", [](WorkQueueStore& s) { s.markWaiting(uuid(2), "Chat busy"); }, uuid(2),
         Expected{WorkState::waiting, "Chat busy"}},
        {"a queued task waits", [](WorkQueueStore& s) { s.markWaiting(uuid(1), "Chat busy"); }, uuid(1),
         Expected{WorkState::waiting, "Chat busy"}},
        {"a running task does not wait", [](WorkQueueStore& s) { s.markWaiting(uuid(3), "Chat busy"); },
         uuid(3), std::nullopt},
        {"a completed task needs review",
         [](WorkQueueStore& s) { s.markNeedsReview(uuid(4), "Check the result"); }, uuid(4),
         Expected{WorkState::needsReview, "Check the result"}, "Check the result"},
        {"review of an unknown task",
         [](WorkQueueStore& s) { s.markNeedsReview(uuid(9), "Check the result"); }, uuid(1), std::nullopt,
         "Check the result"},
        {"an uncertain send replaces the closed reason",
         [](WorkQueueStore& s) { s.markUncertain(uuid(5), "delivery timed out"); }, uuid(5),
         Expected{WorkState::needsReview, "Outcome uncertain: delivery timed out. No automatic replay.",
                  ContinuationState::uncertain, "Bounded test outcome is uncertain; no further dispatch"},
         "An uncertain run retains ownership and needs review"},
        {"an uncertain task without runs", [](WorkQueueStore& s) { s.markUncertain(uuid(1), "lost"); },
         uuid(1), Expected{WorkState::needsReview, "Outcome uncertain: lost. No automatic replay."},
         "An uncertain run retains ownership and needs review"},
        {"an update of an unknown task",
         [](WorkQueueStore& s) { s.update(uuid(9), [](WorkItem& t) { t.title = "x"; }); }, uuid(1),
         std::nullopt},
    };
    for (const Case& each : cases) {
        QueueFolder fresh;
        plantInto(fresh);
        WorkQueueStore store(fresh.journal());
        // A copy, since the transition may alter the stored item in place.
        const WorkItem before = *store.item(each.task);
        const std::string bytes = fresh.bytes();

        each.transition(store);

        const WorkItem& after = *store.item(each.task);
        EXPECT_EQ(store.value().status, each.status) << each.name;
        // Holds for each case, changed or not: the items in memory match those in the journal.
        EXPECT_EQ(store.value().items, fresh.stored().items) << each.name;
        if (!each.expected) {
            EXPECT_EQ(after, before) << each.name;
            EXPECT_EQ(fresh.bytes(), bytes) << each.name;
            continue;
        }
        EXPECT_EQ(after.state, each.expected->state) << each.name;
        EXPECT_EQ(after.reason, each.expected->reason) << each.name;
        // Marking a send uncertain alters the last run; it neither adds nor drops one.
        EXPECT_EQ(after.runs.size(), before.runs.size()) << each.name;
        if (each.expected->lastDelivery) {
            EXPECT_EQ(after.runs.back().delivery.state, *each.expected->lastDelivery) << each.name;
        }
        if (each.expected->closedReason) {
            EXPECT_EQ(after.dispatchBounds->closedReason, each.expected->closedReason) << each.name;
        }
        // Puts back the four fields a transition may touch and compares the remainder. A new
        // delivery state or closed reason is hidden by this, so a case that causes one has to name
        // it in its expected values.
        WorkItem rest = after;
        rest.state = before.state;
        rest.reason = before.reason;
        rest.runs = before.runs;
        rest.dispatchBounds = before.dispatchBounds;
        EXPECT_EQ(rest, before) << each.name << ": no other field changes";
    }
}

TEST_F(WorkQueueStoreTest, aFailedWriteStopsEveryLaterWrite) {
    WorkQueueStore store(folder.journal());
    const WorkQueueSnapshot before = store.value();
    // From here saving fails, although the store has loaded the journal without trouble.
    folder.breakWrites();

    EXPECT_ANY_THROW(store.markUncertain(uuid(5), "delivery timed out"));
    EXPECT_FALSE(store.writable());
    // The change was not kept: after the failed save, task 5 and the status read as before, and
    // just the issue is new. Memory never runs ahead of the journal.
    EXPECT_EQ(store.value().items, before.items);
    EXPECT_EQ(store.value().status, before.status);
    ASSERT_TRUE(store.value().issue);
    EXPECT_TRUE(
        store.value().issue->starts_with("Work queue stopped because its journal could not be saved: "))
        << *store.value().issue;
    // The journal's file failed: the issue ends with what brings the queue back.
    EXPECT_TRUE(store.value().issue->ends_with(". Mend the file, then quit and start Corvane."))
        << *store.value().issue;

    folder.mendWrites();
    // Taken once the file can be written again, so a write that slipped through would now succeed
    // and show up as changed bytes.
    const std::string bytes = folder.bytes();
    try {
        // Mending the file does not revive the store. It refuses with the stored issue, so the
        // caller reads the same explanation as the queue's page.
        store.markNeedsReview(uuid(1), "Check the result");
        ADD_FAILURE() << "a stopped store wrote";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.kind(), Refusal::Kind::unavailable);
        EXPECT_EQ(refusal.what(), *store.value().issue);
    }
    // Task 2 already waits for this reason, so nothing needs saving and the stopped store does not
    // throw.
    store.markWaiting(uuid(2), "Allowance low"); // a no-op stays one
    EXPECT_EQ(folder.bytes(), bytes);
    EXPECT_EQ(store.value().status, before.status);
}

} // namespace
} // namespace corvane::testing::workQueueStoreTests
