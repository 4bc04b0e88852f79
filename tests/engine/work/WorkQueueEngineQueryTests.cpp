/*
 * Checks what the engine gives out when asked: pages of the backlog, the timeline of recent runs,
 * the assignment shown to an agent, a run's history and workspace conflicts. Each test plants
 * tasks and targets through startWith or begins with an empty queue, then runs queries and
 * compares ids and counts. Published copies are trimmed to the latest run and carry no message
 * text, while the stored task keeps everything. Agents are answered only for the task and run they
 * currently hold.
 */
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineQueryTests {
namespace {

using samples::uuid;

// Returned alike for an unknown task, an earlier run and a run that belongs to another task, so
// the caller cannot tell these apart.
const std::string stale = "invalid: Assignment is stale or does not match an active task/run";

class WorkQueueEngineQueryTest : public work::QueueEngineFixture {
public:
    // Plants the snapshot before starting, so the engine begins with these tasks and targets
    // already in place.
    WorkQueueEngine& startWith(std::vector<WorkItem> items, std::vector<WorkTarget> targets = {}) {
        WorkQueueSnapshot planted;
        planted.items = std::move(items);
        planted.targets = std::move(targets);
        queue.plant(planted);
        return start();
    }

    static std::vector<WorkItem> backlog(unsigned count) {
        std::vector<WorkItem> items;
        for (unsigned n = 1; n <= count; ++n)
            items.push_back(work::task(n, "chat-" + std::to_string(n)));
        return items;
    }

    // A task with `count` confirmed runs numbered from 1001, on the account when given.
    static WorkItem withRuns(unsigned id, unsigned count, WorkState state,
                             std::optional<Uuid> account = std::nullopt) {
        WorkItem item = work::task(id, "chat-" + std::to_string(id), state);
        for (unsigned n = 1; n <= count; ++n) {
            // Numbering restarts at 1001 for every task, so two tasks built here share run ids. A
            // run id means something only together with its task id.
            WorkRun run = work::sentRun(1000 + n, item.thread.key());
            run.accountContextID = account;
            item.runs.push_back(run);
        }
        return item;
    }

    static std::vector<Uuid> idsOf(const std::vector<WorkItem>& items) {
        std::vector<Uuid> ids;
        for (const WorkItem& item : items)
            ids.push_back(item.id);
        return ids;
    }
};

// A page holds up to ten tasks, and the offset is clamped to between 0 and the last task. With 25
// tasks, a request for 70 becomes 24 and shows task 25 alone, while -5 becomes 0 and shows tasks 1
// to 10.
TEST_F(WorkQueueEngineQueryTest, pagesTheBacklogFromAClampedOffset) {
    WorkQueueEngine& engine = startWith(backlog(25));
    struct Case {
        std::int64_t requested;
        std::int64_t offset;
        unsigned first;
        unsigned count;
    };
    for (const Case each : {Case{-5, 0, 1, 10}, Case{0, 0, 1, 10}, Case{1, 1, 2, 10}, Case{10, 10, 11, 10},
                            Case{20, 20, 21, 5}, Case{70, 24, 25, 1}}) {
        const WorkQueueSnapshot page = run(io, engine.snapshot(each.requested));
        std::vector<Uuid> expected;
        for (unsigned n = each.first; n < each.first + each.count; ++n)
            expected.push_back(uuid(n));
        EXPECT_EQ(page.offset, each.offset) << each.requested;
        EXPECT_EQ(page.totalItems, 25);
        EXPECT_EQ(idsOf(page.items), expected) << each.requested;
        // The timeline is present but empty, which differs from having no timeline at all.
        EXPECT_EQ(page.timeline, std::vector<WorkTimelineEntry>{});
    }
}

TEST_F(WorkQueueEngineQueryTest, pagesASmallBacklog) {
    WorkQueueEngine& engine = startWith(backlog(3));
    // With three tasks the highest offset is 2, so asking for 7 gives the last task and not an
    // empty page.
    for (const auto& [requested, offset] : {std::pair{-5, 0}, {0, 0}, {1, 1}, {7, 2}})
        EXPECT_EQ(run(io, engine.snapshot(requested)).offset, offset) << requested;
    EXPECT_EQ(idsOf(run(io, engine.snapshot(7)).items), std::vector{uuid(3)});
}

TEST_F(WorkQueueEngineQueryTest, pagesAnEmptyBacklog) {
    // There is no last task to clamp to here, so the offset falls back to 0 and not to -1.
    const WorkQueueSnapshot page = run(io, start().snapshot(3));
    EXPECT_EQ(page.offset, 0);
    EXPECT_TRUE(page.items.empty());
    EXPECT_EQ(page.timeline, std::vector<WorkTimelineEntry>{});
}

TEST_F(WorkQueueEngineQueryTest, publishesTheLastRunsWithoutTheirMessages) {
    WorkItem longTask = withRuns(1, 25, WorkState::running);
    WorkQueueEngine& engine = startWith({longTask, work::task(2, "chat-2")});
    const WorkQueueSnapshot page = run(io, engine.snapshot(0));

    ASSERT_TRUE(page.timeline);
    std::vector<Uuid> timelineRuns;
    for (const WorkTimelineEntry& entry : *page.timeline)
        timelineRuns.push_back(entry.id);
    std::vector<Uuid> expected;
    // The timeline keeps the last twenty of the 25 runs, oldest first: 1006 to 1025.
    for (unsigned n = 1006; n <= 1025; ++n)
        expected.push_back(uuid(n));
    EXPECT_EQ(timelineRuns, expected);

    for (const WorkItem& shown : {page.items[0], *page.currentTask}) {
        // The full count is kept although the copy carries just the newest run, so a reader still
        // learns how much was left out.
        EXPECT_EQ(shown.totalRuns, 25);
        ASSERT_EQ(shown.runs.size(), 1u);
        EXPECT_EQ(shown.runs[0].id, uuid(1025));
        EXPECT_EQ(shown.runs[0].delivery.message, "");
    }
    EXPECT_EQ(page.items[1].totalRuns, 0);
    EXPECT_EQ(run(io, engine.item(uuid(1)))->runs, longTask.runs) << "the stored task keeps everything";
}

TEST_F(WorkQueueEngineQueryTest, answersAnAgentOnlyAboutItsCurrentRun) {
    WorkQueueEngine& engine =
        startWith({withRuns(1, 2, WorkState::running), withRuns(2, 1, WorkState::needsReview)});
    // Without ids the engine answers only when a single task is active. A task that needs review
    // counts as active too, which is why both chats also appear in the reservations.
    EXPECT_EQ(run(io, engine.assignment()), std::nullopt) << "two active tasks";
    const std::vector<DispatchReservation> held = run(io, engine.reservations());
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].thread.key(), "chat-1");
    EXPECT_EQ(held[1].thread.key(), "chat-2");

    const WorkItem current = run(io, engine.assignment(uuid(1), uuid(1002)));
    EXPECT_EQ(current.runs.size(), 1u);
    EXPECT_EQ(current.runs[0].delivery.message, "");
    EXPECT_EQ(failureOf(io, engine.assignment(uuid(1), uuid(1001))), stale) << "the previous run";
    EXPECT_EQ(failureOf(io, engine.assignment(uuid(9), uuid(1002))), stale) << "an unknown task";
}

TEST_F(WorkQueueEngineQueryTest, givesTheOneActiveTaskAsTheAssignment) {
    WorkQueueEngine& engine = startWith({work::task(1, "chat-1"), withRuns(2, 3, WorkState::validating)});
    const std::optional<WorkItem> active = run(io, engine.assignment());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, uuid(2));
    EXPECT_EQ(active->runs.size(), 1u);
    // Run 1001 exists, but under task 2. Naming it with task 1 must fail, so the pair is checked
    // together.
    EXPECT_EQ(failureOf(io, engine.assignment(uuid(1), uuid(1001))), stale) << "a queued task has no run";
}

TEST_F(WorkQueueEngineQueryTest, pagesTheHistoryOfARunWhoseAccountMaySeeTheTask) {
    const Uuid account = registerAccount(7);
    // Task 1 has its runs on the registered account and task 2 has none, which separates a
    // readable history from an unresolved one.
    WorkQueueEngine& engine =
        startWith({withRuns(1, 3, WorkState::running, account), withRuns(2, 1, WorkState::running)});
    const auto idsOfRuns = [](const std::vector<WorkRun>& runs) {
        std::vector<Uuid> ids;
        for (const WorkRun& each : runs)
            ids.push_back(each.id);
        return ids;
    };
    // A negative offset starts at the first run, and the page ends after two of the three. Unlike
    // the backlog, an offset past the end gives an empty list and is not clamped back to the last
    // entry.
    EXPECT_EQ(idsOfRuns(run(io, engine.history(uuid(1), uuid(1003), -1))),
              (std::vector{uuid(1001), uuid(1002)}));
    const std::vector<WorkRun> last = run(io, engine.history(uuid(1), uuid(1003), 2));
    EXPECT_EQ(idsOfRuns(last), std::vector{uuid(1003)});
    EXPECT_EQ(last[0].delivery.message, "");
    EXPECT_TRUE(run(io, engine.history(uuid(1), uuid(1003), 3)).empty());

    // Run 1002 belongs to the task but is no longer its latest, so it gives no access to the
    // history.
    EXPECT_EQ(failureOf(io, engine.history(uuid(1), uuid(1002), 0)), stale);
    EXPECT_EQ(failureOf(io, engine.history(uuid(2), uuid(1001), 0)),
              "unavailable: Historical account ownership is unresolved");
}

TEST_F(WorkQueueEngineQueryTest, findsConflictingWorkspacesOfActiveTasks) {
    WorkQueueEngine& engine = startWith(
        {work::task(1, "chat-1", WorkState::running), work::task(2, "chat-2")},
        {work::codexChat(queue, "chat-1", "/srv/app"), work::codexChat(queue, "chat-2", "/srv/apple")});
    // With no workspace given the answer is a conflict, as long as another chat has an active
    // task.
    EXPECT_TRUE(run(io, engine.conflicts(std::nullopt, ConversationRef::fromKey("chat-2"))));
    // A directory inside an active workspace conflicts, but /srv/apple does not: it shares the
    // leading text of /srv/app without lying inside it. A plain comparison of string prefixes
    // would get this wrong.
    EXPECT_TRUE(run(io, engine.conflicts("/srv/app/web", ConversationRef::fromKey("chat-2"))));
    EXPECT_FALSE(run(io, engine.conflicts("/srv/apple", ConversationRef::fromKey("chat-2"))));
    // The only active task is in chat-1 itself, and a chat does not conflict with its own work.
    EXPECT_FALSE(run(io, engine.conflicts(std::nullopt, ConversationRef::fromKey("chat-1"))));
}

} // namespace
} // namespace corvane::testing::workQueueEngineQueryTests
