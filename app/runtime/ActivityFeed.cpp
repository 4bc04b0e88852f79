/*
 * Serves the newest activity rows by merging two cached lists, one of finished prompts and one of
 * continuation messages. A change signal only drops the list it concerns, and the next call of
 * newest rebuilds it, so several changes between two reads cost one rebuild.
 */
#include "app/runtime/ActivityFeed.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/continuation/ContinuationViews.hpp"

#include <algorithm>
#include <span>

namespace corvane {

ActivityFeed::ActivityFeed(const Published<std::vector<ActivityEntry>>& recent,
                           const Published<std::unordered_set<Uuid>>& unsaved,
                           const ContinuationCoordinator* coordinator)
    : recent_(recent)
    , unsaved_(unsaved)
    , coordinator_(coordinator)
    , recentChanged_(recent_.changed().connect([this] { entryRows_.reset(); }))
    , unsavedChanged_(unsaved_.changed().connect([this] { entryRows_.reset(); })) {
    // Without a coordinator nothing resets actionRows_: it is built once, from no messages, and
    // kept.
    if (coordinator_)
        snapshotChanged_ = coordinator_->snapshot().changed().connect([this] { actionRows_.reset(); });
}

std::vector<UnifiedActivity> ActivityFeed::newest(std::size_t count) const {
    if (!entryRows_)
        entryRows_ = UnifiedActivity::feed({}, recent_.get(), {}, {}, std::nullopt, unsaved_.get());
    if (!actionRows_) {
        // Only the messages handed over are listed, and only the chats they name are looked up,
        // not all of them ordered.
        const std::optional<WorkerSnapshot> none;
        const std::optional<WorkerSnapshot>& snapshot = coordinator_ ? coordinator_->snapshot().get() : none;
        std::vector<ContinuationAction> listed;
        std::vector<ConversationRef> threads;
        if (snapshot) {
            for (const std::size_t index : coordinator_->summary().handedOver) {
                const ContinuationAction& action = snapshot->actions.at(index);
                listed.push_back(action);
                // An action that carries its own name needs no chat lookup.
                if (!action.name)
                    threads.push_back(action.thread);
            }
        }
        actionRows_ = UnifiedActivity::feed(
            listed, {}, {}, ContinuationViews::chatsWithKeys(snapshot, threads), std::nullopt);
    }
    std::vector<UnifiedActivity> rows;
    // count defaults to the largest size_t, so the reservation is bounded by the rows that exist.
    rows.reserve(std::min(count, entryRows_->size() + actionRows_->size()));
    auto entry = entryRows_->begin();
    auto action = actionRows_->begin();
    // Entries from 9:05 and 9:01 and an action from 9:03 come out as 9:05, 9:03, 9:01; with a
    // count of 2 the last is left out.
    while (rows.size() < count && (entry != entryRows_->end() || action != actionRows_->end())) {
        // The ids of the two lists differ, so this is the order a sort of both gives.
        const bool takeAction = entry == entryRows_->end() || (action != actionRows_->end() &&
                                                               !UnifiedActivity::byRecency(*entry, *action));
        // Rows are copied, not moved, because the cached lists serve later reads too.
        rows.push_back(takeAction ? *action++ : *entry++);
    }
    return rows;
}

} // namespace corvane
