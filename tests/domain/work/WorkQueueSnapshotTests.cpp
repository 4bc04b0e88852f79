/*
 * Tests the snapshot of the work queue: its JSON form, which chats the queue owns, and which task
 * counts as active. Snapshots are put together from small targets and items, and ownedThreads()
 * and active() are then asked for what they derive. Both go by the state of the items, but they
 * treat currentTask differently: active() puts it first, while ownedThreads() does not take chats
 * from it.
 */
#include "domain/json/Codec.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::workQueueSnapshotTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
using ::testing::UnorderedElementsAre;

// The exact text of a default snapshot. The optional parts, such as the current task, allowances
// and timeline, have no key here.
constexpr const char* queueOff =
    R"({"totalItems":0,"offset":0,"configuration":{"enabled":false,"observeOnly":true,"paused":false,)"
    R"("subscriptionOnlyVerified":false},"targets":[],"items":[],"status":"Work queue is off"})";

WorkTarget target(std::string thread) {
    return WorkTarget{.thread = ConversationRef::fromKey(thread),
                      .name = {},
                      .executable = "/e",
                      .codexHome = "/h",
                      .owner = 1,
                      .workspace = "/w"};
}

// Makes one run for each thread given. Run ids are 100 times the item's id plus the position, so
// item 4 has runs 400 and 401; they stay distinct between items below 100 runs each.
WorkItem itemWithRuns(unsigned id, std::string thread, WorkState state,
                      std::initializer_list<const char*> runThreads) {
    WorkItem item = samples::item(id, std::move(thread), state);
    unsigned run = 0;
    for (const char* runThread : runThreads)
        item.runs.push_back({.id = uuid(100 * id + run++), .delivery = samples::action(runThread)});
    return item;
}

TEST(WorkQueueSnapshot, AQueueThatIsOff) {
    EXPECT_EQ(encodeText(WorkQueueSnapshot{}), queueOff);
    EXPECT_EQ(decodeText<WorkQueueSnapshot>(queueOff), WorkQueueSnapshot{});
    // These six keys are needed even when their lists are empty or their numbers zero.
    for (const char* key : {"totalItems", "offset", "configuration", "targets", "items", "status"}) {
        auto document = json::parse(queueOff);
        document.erase(key);
        EXPECT_THROW(json::decode<WorkQueueSnapshot>(document), DecodingError) << key;
    }
}

TEST(WorkQueueSnapshot, RoundTripsAPage) {
    WorkQueueSnapshot page;
    // The total covers the whole queue and the items just this page, so 12 in total at offset 10
    // with a single item is a valid snapshot.
    page.totalItems = 12;
    page.offset = 10;
    page.targets = {target("t-1")};
    page.items = {itemWithRuns(1, "t-1", WorkState::running, {"t-1"})};
    page.currentTask = page.items.front();
    page.allowance = WorkAllowance{Date{1}, true, {}, "Codex account"};
    page.cursorAllowance = WorkAllowance{Date{2}, false, {}, "Cursor usage"};
    // Built from the run already on the page, so the entry has the form that the timeline really
    // uses.
    page.timeline = std::vector{WorkTimelineEntry::of(uuid(1), page.items.front().runs.front())};
    page.issue = "Journal is not owned by this user";
    page.status = "Waiting for the running task";
    EXPECT_EQ(decodeText<WorkQueueSnapshot>(encodeText(page)), page);
}

// Targets are owned whatever the tasks do. An item that is neither completed nor cancelled adds
// its own thread, its origin and the thread of each run.
TEST(WorkQueueSnapshot, OwnsTargetsAndTheChatsOfUnfinishedTasks) {
    WorkQueueSnapshot snapshot;
    snapshot.targets = {target("target-a"), target("target-b")};
    EXPECT_THAT(snapshot.ownedThreads(), UnorderedElementsAre(ConversationRef::fromKey("target-a"),
                                                              ConversationRef::fromKey("target-b")));

    WorkItem review = itemWithRuns(1, "review", WorkState::needsReview, {"run-1", "run-2"});
    review.originThread = ConversationRef::fromKey("origin");
    // Its thread, origin and run all have names of their own, so any of them leaking into the
    // result would show up.
    WorkItem completed = itemWithRuns(2, "completed", WorkState::completed, {"completed-run"});
    completed.originThread = ConversationRef::fromKey("completed-origin");
    // The waiting task once ran in target-a, which is also a target; the chat must still appear
    // only once.
    snapshot.items = {review, completed, itemWithRuns(3, "cancelled", WorkState::cancelled, {}),
                      itemWithRuns(4, "waiting", WorkState::waiting, {"elsewhere", "target-a"})};
    // Not among the items, so neither "current" nor "current-run" is expected below, although the
    // task is running.
    snapshot.currentTask = itemWithRuns(5, "current", WorkState::running, {"current-run"});
    std::vector<std::string> owned;
    for (const ConversationRef& thread : snapshot.ownedThreads())
        owned.push_back(thread.key());
    EXPECT_THAT(owned, UnorderedElementsAre("target-a", "target-b", "review", "origin", "run-1", "run-2",
                                            "waiting", "elsewhere"));
}

TEST(WorkQueueSnapshot, OwnedThreadsAreKeyedByTheirCanonicalForm) {
    WorkQueueSnapshot snapshot;
    // The same word spelled with a single accented letter and with a plain e plus a combining
    // accent. The two are canonically equivalent, so they must give one owned chat, not two.
    snapshot.targets = {target("caf\u00E9"), target("cafe\u0301")};
    EXPECT_THAT(snapshot.ownedThreads(), UnorderedElementsAre(ConversationRef::fromKey("caf\u00E9")));
}

TEST(WorkQueueSnapshot, ActiveIsTheCurrentTaskElseTheFirstOneAtWork) {
    WorkQueueSnapshot snapshot;
    // Neither queued nor waiting counts as being at work, so without a current task there is no
    // active one.
    snapshot.items = {samples::item(1, "a", WorkState::queued), samples::item(2, "b", WorkState::waiting)};
    EXPECT_EQ(snapshot.active(), nullptr);

    snapshot.items.push_back(samples::item(3, "c", WorkState::validating));
    snapshot.items.push_back(samples::item(4, "d", WorkState::running));
    // Checked with ASSERT because the next line dereferences the pointer.
    ASSERT_NE(snapshot.active(), nullptr);
    // Position in the list decides, not the state: validating task 3 comes before running task 4.
    EXPECT_EQ(snapshot.active()->id, uuid(3));

    snapshot.items[2].state = WorkState::completed;
    EXPECT_EQ(snapshot.active()->id, uuid(4));
    // A task that needs review counts as active, and task 2 stands before task 4, so it takes
    // over.
    snapshot.items[1].state = WorkState::needsReview;
    EXPECT_EQ(snapshot.active()->id, uuid(2));

    // The current task wins without its state being considered: it is merely queued here, while
    // tasks 2 and 4 are at work.
    snapshot.currentTask = samples::item(9, "e", WorkState::queued);
    EXPECT_EQ(snapshot.active()->id, uuid(9));
}

} // namespace
} // namespace corvane::workQueueSnapshotTests
