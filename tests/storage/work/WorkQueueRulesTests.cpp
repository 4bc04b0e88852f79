/*
 * Puts single targets, tasks and versions to the queue's rules, with no journal or file involved.
 * Two tables ask one rules object, fixed to the test owner and Codex home, whether it accepts a
 * value; the third asks usesOnlyFieldsOf, which takes a version instead of an owner and home. The
 * rows begin with values from the shared builders or with one fully reviewed bounded task, and
 * alter them until a single rule decides the answer.
 */
#include "platform/RandomIdSource.hpp"
#include "storage/work/WorkQueueRules.hpp"
#include "tests/storage/work/WorkQueueBuilders.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace corvane::workQueueRulesTests {
namespace {

using namespace testing::workqueue;

// Targets and tasks are measured against this owner and home; the rows vary the values and leave
// this object alone.
const WorkQueueRules rules{owner, ownerCodexHome};

// A task with a bounded test over two desktop conversations whose first dispatch resumed, was
// observed and finished, and was reviewed once.
WorkItem reviewedBoundedItem() {
    // The task takes the builder's default thread, which is also the first of the two bound
    // targets below, so its delivery went to a conversation within the bounds.
    WorkItem task = item("C0FFEE00-0000-4000-8000-00000000000A");
    ContinuationAction delivery{.id = platform::randomUuid(),
                                .thread = task.thread,
                                .name = std::nullopt,
                                .message = "Start the task",
                                .failureID = std::nullopt,
                                .due = Date{100},
                                .date = Date{100},
                                .state = ContinuationState::resumed,
                                .reason = "Resumed"};
    // The observed turn and the finish time below are what allow a review at all: the table clears
    // each in turn and expects a refusal.
    delivery.observedTurn = "turn-1";
    WorkRun run{.id = uuid("12340000-0000-4000-8000-000000000001"), .delivery = delivery};
    run.finishedAt = Date{200};
    task.runs = {run};
    // The dates follow one another: sent at 100, finished at 200, first bounds expired at 300,
    // reviewed at 400, current bounds good until 1000. Two targets and two approved dispatches sit
    // right at the limit, so rows that add one more of either are refused.
    task.dispatchBounds = WorkDispatchBounds{
        .id = uuid("B0000000-0000-4000-8000-000000000001"),
        .targets = {codexTarget("019a6f00-0000-7000-8000-0000000000a1"),
                    codexTarget("019a6f00-0000-7000-8000-0000000000a2")},
        .approvedDispatches = 2,
        .expiresAt = Date{1000},
        .closedReason = std::nullopt,
        .reviewHistory = std::vector{WorkDispatchReview{.id = uuid("B0000000-0000-4000-8000-000000000002"),
                                                        .expiresAt = Date{300},
                                                        .closedReason = "Bounded test expired",
                                                        .reviewedAt = Date{400},
                                                        .completedRunID = run.id}}};
    return task;
}

// One accepted row for each kind of target comes first, then rows that spoil a field. A plain
// Codex conversation is tied to the journal's own home, while a scoped one, which carries an
// identity, may lie in another.
TEST(WorkQueueRules, TargetsBelongToTheOwnerAndTheirCodexHome) {
    const struct {
        const char* name;
        WorkTarget target;
        bool accepted;
    } cases[] = {
        {"a Codex conversation of the journal's home", codexTarget(), true},
        {"a native session", nativeTarget(), true},
        {"a Cursor conversation", cursorTarget(), true},
        {"a scoped Codex conversation in another home", scopedTarget(), true},
        {"a Codex conversation of another home",
         [] {
             auto target = codexTarget();
             // Homes are compared as written: /Users/ada/.codex/ leads to the same folder and is
             // still refused.
             target.codexHome += "/";
             return target;
         }(),
         false},
        {"a Codex conversation of another owner",
         [] {
             auto target = codexTarget();
             target.owner = owner + 1;
             return target;
         }(),
         false},
        {"a Cursor key without a Cursor identity",
         [] {
             auto target = cursorTarget();
             // The thread is still a Cursor key, and such a key is accepted only with its identity
             // beside it.
             target.identity.reset();
             return target;
         }(),
         false},
        {"a native session with a relative workspace",
         [] {
             auto target = nativeTarget();
             target.workspace = "app";
             return target;
         }(),
         false},
        {"a native session of another account context",
         [] {
             auto target = nativeTarget();
             // The rest of the target is unchanged, so the new id disagrees with the session the
             // target names.
             target.accountContextID = platform::randomUuid();
             return target;
         }(),
         false},
        {"a native session without its product",
         [] {
             auto target = nativeTarget();
             target.product.reset();
             return target;
         }(),
         false},
        {"a Cursor identity of another user",
         [] {
             auto target = cursorTarget();
             // The target's own owner field stays right, which shows that the identity's owner is
             // checked as well.
             target.identity->owner = owner + 1;
             return target;
         }(),
         false},
        {"a Cursor identity in another workspace",
         [] {
             auto target = cursorTarget();
             // The path is absolute and well formed; it is refused because the identity still
             // holds the former workspace.
             target.workspace = "/Users/ada/other";
             return target;
         }(),
         false},
        {"a Cursor identity whose key is not the thread",
         [] {
             auto target = cursorTarget();
             // Thread and identity both name the conversation, and changing just the identity
             // makes them disagree.
             target.identity->conversationID = "3b0d5c9e-7a51-4c57-9a43-2f6f0e0c1d2b";
             return target;
         }(),
         false},
        {"a scoped conversation whose identity lives in another home",
         [] {
             auto target = scopedTarget();
             // Even the journal's own home is wrong here, because the identity's data root has to
             // agree with the home given in the target.
             target.identity->dataRoot = ownerCodexHome;
             return target;
         }(),
         false},
        {"a scoped conversation of another account context",
         [] {
             auto target = scopedTarget();
             target.accountContextID = platform::randomUuid();
             return target;
         }(),
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(rules.accepts(testCase.target), testCase.accepted);
    }
}

TEST(WorkQueueRules, ItemsKeepTheirBoundsSurfacesSourcesAndThreadsInShape) {
    // Every call builds the reviewed bounded task anew, so no row sees another row's changes.
    const auto changed = [](std::function<void(WorkItem&)> change) {
        WorkItem task = reviewedBoundedItem();
        change(task);
        return task;
    };
    // Returns a reference into the task, so writing through it changes the task. The bounds must
    // be present, and the rows that reset them do not call this.
    const auto bounds = [](WorkItem& task) -> WorkDispatchBounds& { return *task.dispatchBounds; };
    // The row with more runs than targets adds two copies to the one run, which makes three runs
    // against two targets.
    const struct {
        const char* name;
        WorkItem task;
        bool accepted;
    } cases[] = {
        {"a plain task", item("C0FFEE00-0000-4000-8000-00000000000A"), true},
        {"a reviewed bounded test", reviewedBoundedItem(), true},
        {"three bound targets", changed([&](WorkItem& task) {
             // The third conversation is a new one, so the number of targets is refused and not a
             // repetition.
             bounds(task).targets.push_back(codexTarget("019a6f00-0000-7000-8000-0000000000a3"));
         }),
         false},
        {"no approved dispatch", changed([&](WorkItem& task) {
             bounds(task).approvedDispatches = 0;
             // The history goes too, so that the count of zero is left to decide by itself.
             bounds(task).reviewHistory.reset();
         }),
         false},
        {"more approved dispatches than targets",
         changed([&](WorkItem& task) { bounds(task).approvedDispatches = 3; }), false},
        {"an expiry that is not finite", changed([&](WorkItem& task) {
             // Infinity compares as later than every date, so bounds with such an expiry would not
             // run out.
             bounds(task).expiresAt = Date{std::numeric_limits<double>::infinity()};
         }),
         false},
        {"a command-line target", changed([&](WorkItem& task) { bounds(task).targets[1] = nativeTarget(); }),
         false},
        {"a desktop native target", changed([&](WorkItem& task) {
             // The row before has the same kind of target on the command line; here the desktop
             // surface alone turns the answer.
             bounds(task).targets[1] = nativeTarget(AgentExecutionSurface::desktop);
         }),
         true},
        {"two targets of one conversation",
         changed([&](WorkItem& task) { bounds(task).targets[1] = bounds(task).targets[0]; }), false},
        {"more runs than targets",
         changed([&](WorkItem& task) { task.runs.insert(task.runs.end(), 2, task.runs.front()); }), false},
        {"eleven reviews", changed([&](WorkItem& task) {
             auto& history = *bounds(task).reviewHistory;
             // One review is there already, so ten copies make eleven.
             for (int review = 0; review < 10; ++review) {
                 history.push_back(history.front());
                 // A new id for each copy keeps the ids distinct, which leaves the number of
                 // reviews as the thing refused.
                 history.back().id = platform::randomUuid();
             }
         }),
         false},
        {"a review with the bounds' id",
         changed([&](WorkItem& task) { bounds(task).reviewHistory->front().id = bounds(task).id; }), false},
        {"a review of another run", changed([&](WorkItem& task) {
             // A review names the run it looked at, and this id matches no run of the task.
             bounds(task).reviewHistory->front().completedRunID = platform::randomUuid();
         }),
         false},
        {"a review before the first run finished",
         changed([](WorkItem& task) { task.runs.front().finishedAt.reset(); }), false},
        {"a review before the first delivery was observed",
         changed([](WorkItem& task) { task.runs.front().delivery.observedTurn.reset(); }), false},
        {"no execution surface", changed([](WorkItem& task) { task.executionSurfaces.emplace(); }), false},
        {"one execution surface twice", changed([](WorkItem& task) {
             // The two equal surfaces are kept apart by another one, so comparing neighbours would
             // not find the repetition.
             task.executionSurfaces = {AgentExecutionSurface::cli, AgentExecutionSurface::desktop,
                                       AgentExecutionSurface::cli};
         }),
         false},
        {"a recovery source without failure", changed([](WorkItem& task) {
             task.recoverySource = WorkRecoverySource{.thread = ConversationRef::fromKey("t"),
                                                      .failureID = "",
                                                      .failedAt = std::nullopt,
                                                      .accountContextID = std::nullopt};
         }),
         false},
        {"a native task of another product", changed([](WorkItem& task) {
             // Without bounds the rules for bounded tests cannot decide this row; what remains is
             // a native thread beside a product that is not its own.
             task.dispatchBounds.reset();
             task.thread = nativeTarget().thread;
             task.product = AgentProduct::claudeCode;
         }),
         false},
        {"a command-line native task that needs the desktop", changed([](WorkItem& task) {
             task.dispatchBounds.reset();
             task.thread = nativeTarget().thread;
             // This product fits the native thread, unlike in the row before, so the need for the
             // desktop is what gets a command-line session refused.
             task.product = AgentProduct::codex;
             task.requiresGUI = true;
         }),
         false},
        {"a Cursor task of the owner", changed([](WorkItem& task) {
             // The bounds still list Codex conversations while the task now names a Cursor chat,
             // and the task is accepted: its thread need not be one of the bound targets.
             task.thread = cursorTarget().thread;
             task.identity = cursorIdentity();
             task.requiresGUI = true;
         }),
         true},
        {"a command-line Cursor task that needs the desktop", changed([](WorkItem& task) {
             // The surface goes to both builders so that thread and identity still agree, and only
             // the need for the desktop is out of place.
             task.thread = cursorTarget(AgentExecutionSurface::cli).thread;
             task.identity = cursorIdentity(AgentExecutionSurface::cli);
             task.requiresGUI = true;
         }),
         false},
        {"a Cursor key without a Cursor identity",
         changed([](WorkItem& task) { task.thread = cursorTarget().thread; }), false},
        {"a Cursor identity of another chat than the task's",
         changed([](WorkItem& task) { task.identity = cursorIdentity(); }), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(rules.accepts(testCase.task), testCase.accepted);
    }
}

// The journal tests show the effect of this rule: a version 1 record with a Cursor target is
// refused on load.
TEST(WorkQueueRules, EachFieldWaitsForTheVersionThatIntroducedIt) {
    // Starts from a plain task, so the one field a row sets decides the version.
    const auto task = [](std::function<void(WorkItem&)> change) {
        WorkItem changed = item("C0FFEE00-0000-4000-8000-00000000000A");
        change(changed);
        return changed;
    };
    // An empty delivery will do, because the question is which fields are in use and not whether
    // the run makes sense.
    WorkRun handoff{.id = platform::randomUuid(), .delivery = {}};
    handoff.handoffID = platform::randomUuid();
    const struct {
        const char* name;
        // Targets and tasks are different types, so each row wraps its own call and the loop can
        // treat them alike.
        std::function<bool(std::int64_t)> fits;
        std::int64_t firstVersion;
    } cases[] = {
        {"a plain target", [](std::int64_t v) { return usesOnlyFieldsOf(v, codexTarget()); }, 1},
        {"a Cursor target", [](std::int64_t v) { return usesOnlyFieldsOf(v, cursorTarget()); }, 2},
        {"a target's product", [](std::int64_t v) { return usesOnlyFieldsOf(v, nativeTarget()); }, 3},
        {"a Cursor task",
         [&](std::int64_t v) {
             // The thread stays a Codex one, a mix that accepts refuses in the table above; here
             // only the presence of the identity counts.
             return usesOnlyFieldsOf(v, task([](WorkItem& t) { t.identity = cursorIdentity(); }));
         },
         2},
        {"a run's handoff",
         [&](std::int64_t v) { return usesOnlyFieldsOf(v, task([&](WorkItem& t) { t.runs = {handoff}; })); },
         3},
        {"a source key",
         [&](std::int64_t v) {
             return usesOnlyFieldsOf(v, task([](WorkItem& t) { t.sourceKey = "managed"; }));
         },
         3},
        {"an origin thread",
         [&](std::int64_t v) {
             return usesOnlyFieldsOf(
                 v, task([](WorkItem& t) { t.originThread = ConversationRef::fromKey("t"); }));
         },
         4},
        {"a review history", [](std::int64_t v) { return usesOnlyFieldsOf(v, reviewedBoundedItem()); }, 5},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Trying all five versions checks both sides of the boundary: for a Cursor target, version
        // 1 must say no and versions 2 to 5 yes, so a field once introduced stays allowed.
        for (std::int64_t version = 1; version <= 5; ++version)
            EXPECT_EQ(testCase.fits(version), version >= testCase.firstVersion) << "version " << version;
    }
}

} // namespace
} // namespace corvane::workQueueRulesTests
