/*
 * Keeps the in-memory list of continuation actions in step with the journal. Construction replays
 * the journal, repairs actions left half done and compacts; after that update() and retryLater()
 * build a changed copy and pass it to record(), which appends before it touches the list. Because
 * of that order, a failed append leaves the previous version visible. Compaction and adopt() also
 * write the journal before memory, while scan results go into the snapshot alone.
 */
#include "engine/continuation/ContinuationStore.hpp"

#include "engine/continuation/ContinuationRules.hpp"
#include "engine/store/JournalStop.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

namespace corvane {
namespace {

const std::string restartedDuringSubmissionText =
    "Corvane restarted during submission. Check the chat; this attempt will not be replayed.";
const std::string unsentRetryRestoredText = "Unsent retry restored after automatic resuming was disabled";
const std::string journalStoppedText = "Continuation stopped because its journal could not be saved: ";

// The restored form of an action a previous run left half done; nothing for any other action.
std::optional<ContinuationAction> restored(const ContinuationAction& action) {
    // The earlier run ended before an outcome was recorded, so the message may already have gone
    // out, and sending it again could duplicate it.
    if (action.state == ContinuationState::dispatching) {
        ContinuationAction uncertain = action;
        uncertain.state = ContinuationState::uncertain;
        uncertain.reason = restartedDuringSubmissionText;
        return uncertain;
    }
    if (continuation::isCancelledOnlyByDisable(action)) {
        ContinuationAction waiting = action;
        waiting.state = ContinuationState::waiting;
        // Clears the earlier back-off, so isDue looks at the due time alone.
        waiting.retryAt.reset();
        waiting.reason = unsentRetryRestoredText;
        return waiting;
    }
    return std::nullopt;
}

} // namespace

ContinuationStore::ContinuationStore(ContinuationJournal journal, const AppPaths& paths,
                                     const ContinuationConfiguration& initial,
                                     std::shared_ptr<const Clock> clock)
    : journal_(std::move(journal))
    , clock_(std::move(clock)) {
    // The store is the journal's one writer (the continuation lease sees to that), so no
    // compaction of another run can still be writing.
    journal_.removeInterruptedCompactions();
    ContinuationJournal::Contents contents = journal_.migrate(paths, initial);
    value_ =
        WorkerSnapshot{.configuration = contents.configuration.value_or(initial), .heartbeat = clock_->now()};
    bool changed = false;
    for (const ContinuationAction& action : contents.actions) {
        if (auto restoredAction = restored(action)) {
            restoredAction->date = clock_->now();
            // Appended directly, since record() would edit a list that is not loaded yet.
            journal_.append(*restoredAction);
            changed = true;
        }
    }
    if (changed) {
        // Read back as the journal folds it now, the list read first given up before.
        contents.actions = {};
        value_.actions = journal_.actions();
    } else {
        value_.actions = std::move(contents.actions);
    }
    // Has to come last: it picks what to drop from the loaded actions.
    compact();
}

WorkerSnapshot ContinuationStore::published() const {
    WorkerSnapshot copy = value_;
    copy.heartbeat = clock_->now();
    return copy;
}

// Returns a copy, so a caller can hold it across a suspension and compare it with a second
// look-up, as DeliveryConfirmation does.
std::optional<ContinuationAction> ContinuationStore::lookUp(const Uuid& id) const {
    const auto found = std::ranges::find(value_.actions, id, &ContinuationAction::id);
    if (found == value_.actions.end())
        return std::nullopt;
    return *found;
}

void ContinuationStore::record(const ContinuationAction& action) {
    try {
        journal_.append(action);
    } catch (const std::exception&) {
        writable_ = false;
        value_.issue = journalStop::issue(journalStoppedText);
        throw;
    }
    ++recordsSinceCompaction_;
    // Removing the old entry first keeps ids unique. It also invalidates references into the list,
    // so the action passed in must not be one of the list's own elements.
    std::erase_if(value_.actions, [&](const ContinuationAction& stored) { return stored.id == action.id; });
    value_.actions.insert(value_.actions.begin(), action);
}

void ContinuationStore::update(const ContinuationAction& action, ContinuationState state,
                               std::string reason) {
    // The remaining fields come from the argument, not from the stored entry, so a stale copy
    // would overwrite newer values.
    ContinuationAction changed = action;
    changed.state = state;
    changed.reason = std::move(reason);
    changed.date = clock_->now();
    record(changed);
}

void ContinuationStore::retryLater(const ContinuationAction& action, std::string reason) {
    ContinuationAction later = action;
    // The delay uses the count before it is raised: with failures at 2 the wait is 30 seconds and
    // 3 is stored.
    later.retryAt = clock_->now().advanced(continuation::retryDelaySeconds(action.failures));
    later.failures = action.failures + 1;
    later.state = ContinuationState::waiting;
    later.reason = std::move(reason);
    later.date = clock_->now();
    record(later);
}

void ContinuationStore::adopt(const ContinuationConfiguration& configuration) {
    journal_.configure(configuration);
    value_.configuration = configuration;
}

void ContinuationStore::compactWhenDue() {
    if (recordsSinceCompaction_ >= compactionInterval)
        compact();
}

void ContinuationStore::compact() {
    // Reset before the outcome is known, so after too few candidates or a failed rewrite the next
    // try waits for another 256 records.
    recordsSinceCompaction_ = 0;
    const std::unordered_set<Uuid> dropped = continuation::compactableActions(value_.actions);
    if (dropped.size() < compactionThreshold)
        return;
    try {
        journal_.compact(dropped);
    } catch (const std::exception&) {
        // The journal stays as it is, whole; the next compaction tries again.
        return;
    }
    std::erase_if(value_.actions,
                  [&](const ContinuationAction& action) { return dropped.contains(action.id); });
}

void ContinuationStore::publishScan(const ContinuationScan& scan) {
    // Conversations whose state is not known are left out, and the new list replaces the previous
    // one whole.
    std::vector<CodexThreadState> known;
    for (const CodexThreadState& conversation : scan.threads) {
        if (conversation.known)
            known.push_back(conversation);
    }
    value_.chats = std::move(known);
    value_.connection = scan.connection;
    value_.issue = scan.issue;
}

} // namespace corvane
