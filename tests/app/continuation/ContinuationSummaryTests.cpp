/*
 * Pins how ContinuationSummary::of boils a worker snapshot down to a bounded list of pending
 * actions, a bounded list of sent actions still awaiting their turn, the counts left over and two
 * delivery flags. The tests build snapshots by hand, varying an action's state, due date and
 * whether it was submitted. The pending list is checked against ContinuationViews::soonestPending,
 * so the two have to order and cut alike.
 */
#include "app/continuation/ContinuationSummary.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::continuationSummaryTests {
namespace {

ContinuationAction actionOf(unsigned id, ContinuationState state, double due, bool submitted = false) {
    ContinuationAction action = samples::action("thread-" + std::to_string(id), Date{due});
    action.id = samples::uuid(id);
    action.state = state;
    // The presence of submittedAt is what tells a handed-over action from another in the same
    // state.
    if (submitted)
        action.submittedAt = Date{due};
    return action;
}

std::vector<Uuid> idsOf(const std::vector<ContinuationAction>& actions) {
    std::vector<Uuid> ids;
    for (const ContinuationAction& action : actions)
        ids.push_back(action.id);
    return ids;
}

TEST(ContinuationSummary, KeepsTheHeadsOfThePendingAndSentListsAndCountsTheRest) {
    using enum ContinuationState;
    // More pending and more sent actions than are kept, mixed with actions the lists leave out.
    WorkerSnapshot snapshot;
    for (unsigned n = 0; n < ContinuationSummary::listed + 3; ++n) {
        // Due dates fall as n grows, so the soonest pending action is pushed last, and keeping the
        // first ones in snapshot order would fail.
        snapshot.actions.push_back(actionOf(100 + n, pending, 5000 - n));
        snapshot.actions.push_back(actionOf(200 + n, queued, 10, true));
    }
    snapshot.actions.push_back(actionOf(300, queued, 10));        // imported, never handed over
    snapshot.actions.push_back(actionOf(301, resumed, 10, true)); // its turn was seen

    const ContinuationSummary summary = ContinuationSummary::of(snapshot);
    const ContinuationViews::PendingHead head =
        ContinuationViews::soonestPending(snapshot.actions, ContinuationSummary::listed);
    EXPECT_EQ(idsOf(summary.pending), idsOf(head.listed));
    EXPECT_EQ(summary.morePending, 3u);
    std::vector<Uuid> sent;
    for (unsigned n = 0; n < ContinuationSummary::listed; ++n)
        sent.push_back(samples::uuid(200 + n));
    EXPECT_EQ(idsOf(summary.awaitingTurn), sent) << "the snapshot's order";
    EXPECT_EQ(summary.moreAwaitingTurn, 3u);
    // The last pending action pushed, n = listed + 2, is due first. The sent actions are due at
    // 10, far sooner, and must not count.
    EXPECT_EQ(summary.nextResume(), Date{5000 - (ContinuationSummary::listed + 2)});
    EXPECT_FALSE(summary.delivering);
    EXPECT_FALSE(summary.startUnconfirmed);

    EXPECT_EQ(ContinuationSummary::of(std::nullopt), ContinuationSummary{});
    EXPECT_EQ(ContinuationSummary{}.nextResume(), std::nullopt);
}

TEST(ContinuationSummary, TellsADeliveryUnderWayAndAStartNotConfirmed) {
    using enum ContinuationState;
    struct Case {
        std::string name;
        ContinuationAction action;
        bool delivering;
        bool startUnconfirmed;
        bool awaitingTurn;
    };
    const Case cases[] = {
        {"pending", actionOf(1, pending, 10), false, false, false},
        {"being delivered", actionOf(1, dispatching, 10), true, false, false},
        {"delivered, turn not seen", actionOf(1, dispatching, 10, true), true, false, true},
        {"uncertain, never handed over", actionOf(1, uncertain, 10), false, false, false},
        {"uncertain after the hand-over", actionOf(1, uncertain, 10, true), false, true, false},
    };
    for (const Case& c : cases) {
        WorkerSnapshot snapshot;
        // The resumed action in front raises no flag, so the summary has to look past the first
        // action to find the one under test.
        snapshot.actions = {actionOf(9, resumed, 10, true), c.action};
        const ContinuationSummary summary = ContinuationSummary::of(snapshot);
        EXPECT_EQ(summary.delivering, c.delivering) << c.name;
        EXPECT_EQ(summary.startUnconfirmed, c.startUnconfirmed) << c.name;
        EXPECT_EQ(summary.awaitingTurn.size(), c.awaitingTurn ? 1u : 0u) << c.name;
    }
}

} // namespace
} // namespace corvane::continuationSummaryTests
