/*
 * Checks how the records of a queued task change around a send: before it, when it is accepted,
 * and when it is proven never to have gone out. Before a send the code under test is given the
 * whole queue, where it rebinds the destination target and appends a run to the stored task; the
 * two outcomes are written to a task alone. The tests build a small queue or task by hand, make
 * one kind of call and compare the fields afterwards. States and accounts are picked to differ
 * before and after, so that a skipped write shows.
 */
#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "engine/work/DispatchRecords.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing::dispatchRecordsTests {
namespace {

using samples::uuid;

// Targets made here differ in their thread alone, so the key is what tells two of them apart.
// Account, product and identity stay at their defaults, and tests that need one set it themselves.
WorkTarget chatOf(std::string thread) {
    return WorkTarget{.thread = ConversationRef::fromKey(thread),
                      .name = std::nullopt,
                      .executable = "/usr/bin/codex",
                      .codexHome = "/home/ada/.codex",
                      .owner = 501,
                      .workspace = "/ws"};
}

// A queue of chat-a and chat-b (bound to account 71) with task 1 of chat-a.
WorkQueueSnapshot queueWith(WorkItem task) {
    // The task goes in just as the caller built it, and some tests pass another id or start it in
    // chat-b. The order of the targets matters: tests read index 0 as the unbound chat-a and index
    // 1 as the bound chat-b.
    WorkQueueSnapshot queue;
    WorkTarget bound = chatOf("chat-b");
    bound.accountContextID = uuid(71);
    queue.targets = {chatOf("chat-a"), bound};
    queue.items = {std::move(task)};
    return queue;
}

// Puts the delivery in the state it has while a send is under way, which is what the intent stores
// in the new run.
ContinuationAction dispatching(std::string thread) {
    ContinuationAction delivery = samples::action(std::move(thread));
    delivery.state = ContinuationState::dispatching;
    return delivery;
}

// The task waits in chat-a while the send goes to chat-b, which is bound to account 71 although
// the send uses 70. Thread, state and binding must therefore all change for the checks to hold.
TEST(DispatchRecords, theSubmissionIntentBindsTheTargetMovesTheTaskAndAppendsTheRun) {
    WorkItem task = samples::item(1, "chat-a", WorkState::waiting);
    WorkCheckpoint half;
    half.completed = "Half";
    task.checkpoint = half;
    // The queue gets its own copy, so the local task still shows how things stood before the call
    // and can supply the expected prior checkpoint below.
    WorkQueueSnapshot queue = queueWith(task);
    // Copied before the call, so the destination handed in keeps account 71 while the stored
    // target is rebound to 70.
    const WorkTarget destination = queue.targets[1];
    const ContinuationAction delivery = dispatching("chat-b");
    dispatchRecords::recordSubmissionIntent(queue, task,
                                            {.thread = ConversationRef::fromKey("chat-b"),
                                             .accountID = uuid(70),
                                             .identity = std::nullopt,
                                             .destination = destination,
                                             .runID = uuid(20),
                                             .delivery = delivery,
                                             .handoffID = uuid(40)});
    EXPECT_EQ(queue.targets[1].accountContextID, uuid(70)) << "the destination is bound to the account";
    // The other target of the queue must stay unbound, because the intent concerns the destination
    // alone.
    EXPECT_FALSE(queue.targets[0].accountContextID);
    const WorkItem& stored = queue.items[0];
    EXPECT_EQ(stored.thread.key(), "chat-b");
    EXPECT_EQ(stored.state, WorkState::running);
    EXPECT_EQ(stored.reason, "Submission intent saved; sending to Codex");
    EXPECT_EQ(stored.dataAccountIDs, std::vector<Uuid>{uuid(70)}) << "a first run starts the list";
    // A fatal check, since reading the first run of an empty list below would be undefined
    // behaviour.
    ASSERT_EQ(stored.runs.size(), 1u);
    // Comparing the whole run also pins what must still be empty: no report, no finish time and a
    // sequence of 0. The prior checkpoint is the one the task held before this send, here "Half".
    EXPECT_EQ(stored.runs[0], (WorkRun{.id = uuid(20),
                                       .delivery = delivery,
                                       .lastSequence = 0,
                                       .report = std::nullopt,
                                       .accountContextID = uuid(70),
                                       .targetIdentity = std::nullopt,
                                       .handoffID = uuid(40),
                                       .finishedAt = std::nullopt,
                                       .priorCheckpoint = task.checkpoint,
                                       .conflictingReport = std::nullopt}));
}

TEST(DispatchRecords, theSubmissionIntentKeepsTheDataAccountsOfTasksThatRanWithoutThem) {
    struct Case {
        std::string name;
        // An absent list differs from a present one: absent means that no data accounts were
        // recorded for the task.
        std::optional<std::vector<Uuid>> before;
        bool ranBefore;
        std::optional<Uuid> account;
        std::optional<std::vector<Uuid>> after;
    };
    // A new account goes to the end of an existing list, so 71 followed by a send with 70 gives
    // 71, 70, and an account already listed is not repeated. With an earlier run but no list, the
    // list stays absent, because one starting at 70 would leave out whatever that run used.
    const std::vector<Case> cases{
        {"a first run", std::nullopt, false, uuid(70), std::vector<Uuid>{uuid(70)}},
        {"a task that ran without any", std::nullopt, true, uuid(70), std::nullopt},
        {"a list holding it", std::vector<Uuid>{uuid(70)}, true, uuid(70), std::vector<Uuid>{uuid(70)}},
        {"a list without it", std::vector<Uuid>{uuid(71)}, true, uuid(70),
         std::vector<Uuid>{uuid(71), uuid(70)}},
        {"no account", std::vector<Uuid>{uuid(71)}, true, std::nullopt, std::vector<Uuid>{uuid(71)}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        WorkItem task = samples::item(1, "chat-b", WorkState::queued);
        task.dataAccountIDs = each.before;
        // The earlier run is the sole difference between the first two cases, so it alone decides
        // whether a missing list is started.
        if (each.ranBefore)
            task.runs = {work::sentRun(10, "chat-b")};
        WorkQueueSnapshot queue = queueWith(task);
        const WorkTarget destination = queue.targets[1];
        const ContinuationAction delivery = dispatching("chat-b");
        dispatchRecords::recordSubmissionIntent(queue, task,
                                                {.thread = ConversationRef::fromKey("chat-b"),
                                                 .accountID = each.account,
                                                 .identity = std::nullopt,
                                                 .destination = destination,
                                                 .runID = uuid(20),
                                                 .delivery = delivery,
                                                 .handoffID = std::nullopt});
        EXPECT_EQ(queue.items[0].dataAccountIDs, each.after);
        // The target starts with account 71, so the case without an account shows the old binding
        // being cleared, although 71 stays in the task's list.
        EXPECT_EQ(queue.targets[1].accountContextID, each.account) << "bound, or unbound without an account";
        // The new run is the last one, at index 1 in the cases that already had a run and at index
        // 0 in the first.
        EXPECT_EQ(queue.items[0].runs.back().accountContextID, each.account);
    }
}

TEST(DispatchRecords, aSubmissionIntentForATaskNoLongerStoredOnlyBindsTheTarget) {
    // The queue holds task 2 while the call names task 1, so no stored item matches.
    WorkQueueSnapshot queue = queueWith(samples::item(2, "chat-a", WorkState::queued));
    const WorkQueueSnapshot before = queue;
    const WorkTarget destination = queue.targets[0];
    const ContinuationAction delivery = dispatching("chat-a");
    dispatchRecords::recordSubmissionIntent(queue, samples::item(1, "chat-a", WorkState::queued),
                                            {.thread = ConversationRef::fromKey("chat-a"),
                                             .accountID = uuid(70),
                                             .identity = std::nullopt,
                                             .destination = destination,
                                             .runID = uuid(20),
                                             .delivery = delivery,
                                             .handoffID = std::nullopt});
    EXPECT_EQ(queue.items, before.items);
    // Binding the target does not depend on finding the task, so it happens even though the items
    // stay as they were.
    EXPECT_EQ(queue.targets[0].accountContextID, uuid(70));
}

TEST(DispatchRecords, onlyACursorDestinationIsNamedCursor) {
    WorkTarget target = chatOf("chat-a");
    EXPECT_EQ(label(target.provider()), "Codex");
    // The product has no say in the provider: without an identity the target counts as Codex even
    // when its product is another one.
    target.product = AgentProduct::claudeCode;
    EXPECT_EQ(label(target.provider()), "Codex");
    // The last argument resolves paths. This one returns them unchanged, so the made-up paths need
    // not exist on disk.
    target.identity = AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, "acct",
                                                "chat", 501, "/ws", "/data", "/usr/bin/cursor-agent",
                                                [](std::string_view path) { return std::string(path); });
    EXPECT_EQ(label(target.provider()), "Cursor");
}

TEST(DispatchRecords, acceptanceQueuesTheDeliveryAndKeepsTheReasonOfATaskUnderReview) {
    WorkItem task = samples::item(1, "chat-a", WorkState::running);
    task.runs = {work::sentRun(20, "chat-a", ContinuationState::dispatching)};
    // Copied once the dispatching run is in place, so the two tasks start with the same run and
    // differ in state and reason alone.
    WorkItem reviewed = task;
    reviewed.state = WorkState::needsReview;
    reviewed.reason = "Resolve the conflict";
    const WorkTarget target = chatOf("chat-a");
    dispatchRecords::recordAcceptance(task, target);
    dispatchRecords::recordAcceptance(reviewed, target);
    EXPECT_EQ(task.runs[0].delivery.state, ContinuationState::queued);
    EXPECT_EQ(task.reason, "Accepted by Codex; waiting for the matching turn");
    // The delivery moves on in both tasks. Review shields the state and reason of the task, not
    // the progress of its run.
    EXPECT_EQ(reviewed.runs[0].delivery.state, ContinuationState::queued);
    EXPECT_EQ(reviewed.reason, "Resolve the conflict");
    EXPECT_EQ(reviewed.state, WorkState::needsReview);
}

TEST(DispatchRecords, aProvenUnsentSendWaitsAMinuteOrCancelsATaskUnderReview) {
    const Date now = Date::fromUnixSeconds(1'800'000'000);
    struct Case {
        WorkState before;
        WorkState after;
    };
    for (const Case& each :
         {Case{WorkState::running, WorkState::waiting}, Case{WorkState::needsReview, WorkState::cancelled}}) {
        WorkItem task = samples::item(1, "chat-a", each.before);
        WorkRun run = work::sentRun(20, "chat-a", ContinuationState::dispatching);
        // Set beforehand so that the check for an empty submission time proves it was cleared.
        run.delivery.submittedAt = now;
        task.runs = {run};
        // The bounds are already closed with another reason and have 600 seconds left, so the
        // check below shows that a failed send overwrites an earlier closing reason.
        task.dispatchBounds = WorkDispatchBounds{.id = uuid(80),
                                                 .targets = {},
                                                 .approvedDispatches = 1,
                                                 .expiresAt = now.advanced(600),
                                                 .closedReason = "Expired"};
        dispatchRecords::recordProvenUnsent(task, "Could not start codex: missing", now);
        const std::string reason = "Proven unsent: Could not start codex: missing";
        EXPECT_EQ(task.state, each.after);
        EXPECT_EQ(task.reason, reason);
        // The retry time is 60 seconds after the given moment, 1,800,000,060 here, and is set even
        // for the task that ends up cancelled.
        EXPECT_EQ(task.retryAt, now.advanced(60));
        EXPECT_EQ(task.dispatchBounds->closedReason, "Bounded test send failed; review a new test");
        // The delivery returns to waiting in both cases. Only the state of the task depends on
        // whether it was under review.
        EXPECT_EQ(task.runs[0].delivery.state, ContinuationState::waiting);
        EXPECT_FALSE(task.runs[0].delivery.submittedAt);
        EXPECT_EQ(task.runs[0].delivery.reason, reason);
    }
}

} // namespace
} // namespace corvane::testing::dispatchRecordsTests
