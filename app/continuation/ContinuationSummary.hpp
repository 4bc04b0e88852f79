#pragma once

#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace corvane {

// What the dashboard and the tray read of a worker snapshot's actions, worked out in one pass over
// them. The continuation coordinator makes it where the snapshot arrives, off the main thread, so
// that what the main thread reads at each publication costs the same however many actions wait.
struct ContinuationSummary {
    // How many pending actions, and how many sent ones, are kept whole; the rest are counted.
    static constexpr std::size_t listed = 10;

    // The first `listed` of ContinuationViews::pendingActions, and how many more there are.
    std::vector<ContinuationAction> pending{};
    std::size_t morePending = 0;
    // The first `listed` actions handed over whose turn has not been seen yet
    // (ContinuationViews::isAwaitingTurn), in the snapshot's order, and how many more there are.
    std::vector<ContinuationAction> awaitingTurn{};
    std::size_t moreAwaitingTurn = 0;
    // Where the actions no longer unsent stand in the snapshot's list, in its order: what lists
    // the messages handed over visits, without going through those still to be sent.
    std::vector<std::size_t> handedOver{};
    bool delivering = false;       // an action is being delivered
    bool startUnconfirmed = false; // an action was handed over and its start is uncertain

    static ContinuationSummary of(const WorkerSnapshot& snapshot);
    static ContinuationSummary of(const std::optional<WorkerSnapshot>& snapshot);

    // When the first pending action is due; none while nothing waits.
    std::optional<Date> nextResume() const;

    friend bool operator==(const ContinuationSummary&, const ContinuationSummary&) = default;
};

} // namespace corvane
