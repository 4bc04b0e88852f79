#pragma once

#include "app/presentation/UnifiedActivity.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

namespace corvane {

class ContinuationCoordinator;

// The dashboard's activity list, kept between reads so that a read costs what changed since the
// last one: the rows of the continuation messages are made again only after the worker's snapshot
// changed (naming them looks through every chat), those of the finished prompts only after the
// recent list or which of its entries are unsaved changed, and a read merges the two lists, each already
// newest first. Main thread only; both published values and the coordinator outlive the feed.
class ActivityFeed {
public:
    // `unsaved` names the entries of `recent` that the activity log does not hold.
    ActivityFeed(const Published<std::vector<ActivityEntry>>& recent,
                 const Published<std::unordered_set<Uuid>>& unsaved,
                 const ContinuationCoordinator* coordinator);
    ActivityFeed(const ActivityFeed&) = delete;
    ActivityFeed& operator=(const ActivityFeed&) = delete;

    // The newest `count` rows, newest first, in the order of UnifiedActivity::feed.
    std::vector<UnifiedActivity> newest(std::size_t count = std::numeric_limits<std::size_t>::max()) const;

private:
    const Published<std::vector<ActivityEntry>>& recent_;
    const Published<std::unordered_set<Uuid>>& unsaved_;
    const ContinuationCoordinator* coordinator_;                     // none without the worker
    mutable std::optional<std::vector<UnifiedActivity>> entryRows_;  // none after a change
    mutable std::optional<std::vector<UnifiedActivity>> actionRows_; // none after a change
    ChangeSignal::Connection recentChanged_;
    ChangeSignal::Connection unsavedChanged_;
    ChangeSignal::Connection snapshotChanged_;
};

} // namespace corvane
