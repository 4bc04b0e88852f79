#include "app/runtime/ActivityFeed.hpp"

#include "app/continuation/ContinuationViews.hpp"

#include <algorithm>
#include <span>

namespace corvane {

ActivityFeed::ActivityFeed(const Published<std::vector<ActivityEntry>>& recent,
                           const Published<std::unordered_set<Uuid>>& unsaved,
                           const Published<std::optional<WorkerSnapshot>>* snapshot)
    : recent_(recent)
    , unsaved_(unsaved)
    , snapshot_(snapshot)
    , recentChanged_(recent_.changed().connect([this] { entryRows_.reset(); }))
    , unsavedChanged_(unsaved_.changed().connect([this] { entryRows_.reset(); })) {
    if (snapshot_)
        snapshotChanged_ = snapshot_->changed().connect([this] { actionRows_.reset(); });
}

std::vector<UnifiedActivity> ActivityFeed::newest(std::size_t count) const {
    if (!entryRows_)
        entryRows_ = UnifiedActivity::feed({}, recent_.get(), {}, {}, std::nullopt, unsaved_.get());
    if (!actionRows_) {
        const std::optional<WorkerSnapshot> none;
        const std::optional<WorkerSnapshot>& snapshot = snapshot_ ? snapshot_->get() : none;
        const std::span<const ContinuationAction> actions =
            snapshot ? std::span<const ContinuationAction>(snapshot->actions)
                     : std::span<const ContinuationAction>();
        // Only the chats the listed messages name are looked up, not all of them ordered; the
        // feed lists no message that is still to be sent.
        std::vector<std::string> threads;
        for (const ContinuationAction& action : actions) {
            if (!action.name && !isUnsent(action.state))
                threads.push_back(action.thread.key());
        }
        actionRows_ = UnifiedActivity::feed(
            actions, {}, {}, ContinuationViews::chatsWithKeys(snapshot, threads), std::nullopt);
    }
    std::vector<UnifiedActivity> rows;
    rows.reserve(std::min(count, entryRows_->size() + actionRows_->size()));
    auto entry = entryRows_->begin();
    auto action = actionRows_->begin();
    while (rows.size() < count && (entry != entryRows_->end() || action != actionRows_->end())) {
        // The ids of the two lists differ, so this is the order a sort of both gives.
        const bool takeAction = entry == entryRows_->end() || (action != actionRows_->end() &&
                                                               !UnifiedActivity::byRecency(*entry, *action));
        rows.push_back(takeAction ? *action++ : *entry++);
    }
    return rows;
}

} // namespace corvane
