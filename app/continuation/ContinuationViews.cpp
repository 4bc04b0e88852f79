/*
 * Turns a worker snapshot into the lists and the status line that the dashboard shows. Actions are
 * split by isUnsent into those still pending and those handed over; chats from both sources pass
 * through visitDistinctChats, which drops repeated ids, and are then sorted by name. Without a
 * snapshot the lists come back empty and the status line falls back to the monitor's issue.
 */
#include "app/continuation/ContinuationViews.hpp"

#include "domain/text/NumberText.hpp"
#include "domain/text/collation/NameCollation.hpp"
#include "domain/work/ContinuationState.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace corvane {

std::vector<ContinuationAction>
ContinuationViews::pendingActions(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<ContinuationAction> pending;
    if (!snapshot)
        return pending;
    std::ranges::copy_if(snapshot->actions, std::back_inserter(pending),
                         [](const ContinuationAction& action) { return isUnsent(action.state); });
    // The sort must be stable: soonestPending promises the same order for actions due at the same
    // time.
    std::ranges::stable_sort(pending, {}, &ContinuationAction::due);
    return pending;
}

// Keeps a sorted window of at most limit pointers instead of sorting all actions. With limit 2 and
// due times 5, 3, 4, 3, the window goes 5; then 3, 5; then 3, 4; then 3, 3. Four were pending and
// two are listed, so more is 2.
ContinuationViews::PendingHead ContinuationViews::soonestPending(std::span<const ContinuationAction> actions,
                                                                 std::size_t limit) {
    PendingHead head;
    // The soonest pending actions seen so far, soonest first; an action joins after those due at
    // the same time, as the stable order of pendingActions keeps it.
    std::vector<const ContinuationAction*> soonest;
    // The window holds one action too many between the insert and the pop_back, hence the extra
    // place.
    soonest.reserve(limit + 1);
    std::size_t pending = 0;
    for (const ContinuationAction& action : actions) {
        if (!isUnsent(action.state))
            continue;
        ++pending;
        // A full window turns away an action due no sooner than its last one; on a tie the earlier
        // action in the snapshot stays. The test for a limit of 0 must come first, since back()
        // needs a window that is not empty.
        if (soonest.size() == limit && (limit == 0 || !(action.due < soonest.back()->due)))
            continue;
        const auto place = std::ranges::upper_bound(soonest, action.due, {}, &ContinuationAction::due);
        // The pointers lead into the caller's actions, so copies are made only for those that
        // remain at the end.
        soonest.insert(place, &action);
        if (soonest.size() > limit)
            soonest.pop_back();
    }
    head.listed.reserve(soonest.size());
    for (const ContinuationAction* action : soonest)
        head.listed.push_back(*action);
    head.more = pending - soonest.size();
    return head;
}

bool ContinuationViews::isAwaitingTurn(const ContinuationAction& action) {
    // submittedAt is needed as well as the state: an action that is dispatching but has no
    // submission time does not count yet.
    return (action.state == ContinuationState::dispatching || action.state == ContinuationState::queued) &&
           action.submittedAt;
}

std::optional<Date> ContinuationViews::nextResume(const std::vector<ContinuationAction>& actions) {
    std::optional<Date> earliest;
    for (const ContinuationAction& action : actions) {
        // An action with no rival yet is taken as it is; later ones replace it only when due
        // strictly sooner.
        if (isUnsent(action.state) && (!earliest || action.due < *earliest))
            earliest = action.due;
    }
    return earliest;
}

std::vector<ContinuationAction>
ContinuationViews::dispatchedActions(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<ContinuationAction> dispatched;
    if (!snapshot)
        return dispatched;
    std::ranges::copy_if(snapshot->actions, std::back_inserter(dispatched),
                         [](const ContinuationAction& action) { return !isUnsent(action.state); });
    return dispatched;
}

namespace {

// Each chat of the snapshot once by id, Codex conversations before Cursor chats, in their order:
// a later chat with an id already seen is left out.
template <class Visit>
void visitDistinctChats(const WorkerSnapshot& snapshot, Visit visit) {
    std::unordered_set<ConversationRef> seen;
    const auto each = [&](const std::vector<CodexThreadState>& list) {
        for (const CodexThreadState& chat : list) {
            // insert reports false in second for an id already seen, so the first chat with that
            // id wins, across both lists.
            if (seen.insert(chat.id).second)
                visit(chat);
        }
    };
    if (snapshot.chats)
        each(*snapshot.chats);
    if (snapshot.cursor)
        each(snapshot.cursor->chats);
}

// Orders the chats by name as a file browser lists names (by id where a chat has no name); equal
// names keep their order.
void sortByName(std::vector<CodexThreadState>& chats) {
    const text::NameCollation& collation = text::NameCollation::user();
    const auto key = [](const CodexThreadState& chat) -> std::string_view {
        return chat.name ? std::string_view(*chat.name) : std::string_view(chat.id.key());
    };
    // Stability keeps Codex conversations ahead of Cursor chats where the names compare equal.
    std::ranges::stable_sort(chats, [&](const CodexThreadState& first, const CodexThreadState& second) {
        return collation.compare(key(first), key(second)) < 0;
    });
}

} // namespace

std::vector<CodexThreadState> ContinuationViews::chats(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<CodexThreadState> kept;
    if (!snapshot)
        return kept;
    visitDistinctChats(*snapshot, [&](const CodexThreadState& chat) { kept.push_back(chat); });
    sortByName(kept);
    return kept;
}

std::vector<CodexThreadState> ContinuationViews::chatsWithKeys(const std::optional<WorkerSnapshot>& snapshot,
                                                               std::span<const ConversationRef> threads) {
    std::vector<CodexThreadState> kept;
    if (!snapshot || threads.empty())
        return kept;
    std::unordered_set<ConversationRef> wanted;
    // Both sides are put in canonical form, here and in the lookup below, so that ids differing
    // only in case still match.
    for (const ConversationRef& thread : threads)
        wanted.insert(thread.canonical());
    // Repeats are dropped before the filter and the sort is the same as in chats(), which is why
    // the order agrees with that list.
    visitDistinctChats(*snapshot, [&](const CodexThreadState& chat) {
        if (wanted.contains(chat.id.canonical()))
            kept.push_back(chat);
    });
    sortByName(kept);
    return kept;
}

std::string ContinuationViews::statusLine(const std::optional<WorkerSnapshot>& snapshot, bool connected,
                                          const std::optional<std::string>& monitorIssue) {
    // The order of the checks decides what is shown: a paused monitor says so even when automatic
    // resumes are also off. A snapshot left from an earlier connection is ignored once the worker
    // is not connected.
    if (connected && snapshot) {
        if (snapshot->configuration.paused)
            return "Paused";
        if (!snapshot->configuration.enabled)
            return "Automatic resumes are off";
        if (!snapshot->lastScan)
            return "Finding desktop chats…";
        // Counts distinct ids without copying or sorting the chats, so an id present in both lists
        // counts once.
        std::size_t watched = 0;
        visitDistinctChats(*snapshot, [&](const CodexThreadState&) { ++watched; });
        return "Watching " + text::countOf(watched, "desktop chat", "desktop chats");
    }
    return monitorIssue.value_or("Starting Codex controller…");
}

} // namespace corvane
