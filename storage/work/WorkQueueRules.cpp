/*
 * Decides whether the targets and items of a work queue journal may be accepted, through
 * predicates that return true or false and change nothing. A target is sorted by its thread and
 * identity into one of four cases, tested in a fixed order, and the first that fits gives the
 * verdict. An item goes through its optional parts first and its thread last, and hands each
 * target of a bounded dispatch to the target rule. The field checks by version stand apart:
 * neither kind calls the other, so a full check needs both.
 */
#include "storage/work/WorkQueueRules.hpp"

#include "domain/agent/ConversationRef.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvane {
namespace {

constexpr std::size_t mostReviews = 10;

// Looks at the first character only: an empty path fails, and "/a/../b" passes because nothing is
// normalised or looked up on disk.
bool isAbsolute(const std::string& path) {
    return path.starts_with('/');
}

bool hasCursorIdentity(const std::optional<AgentTargetIdentity>& identity) {
    return identity && identity->provider == AgentProvider::cursor;
}

// NaN compares false with every date, so an expiry holding it would be neither past nor future.
bool finite(Date date) {
    return std::isfinite(date.secondsSinceReferenceDate);
}

bool distinctSurfaces(const std::vector<AgentExecutionSurface>& surfaces) {
    return std::ranges::none_of(
        surfaces, [&](AgentExecutionSurface surface) { return std::ranges::count(surfaces, surface) > 1; });
}

// A review history is only kept for a two-target test whose first dispatch resumed, was observed
// and finished; each review names that run and an id of its own.
bool acceptsReviews(const WorkItem& item, const WorkDispatchBounds& bounds,
                    const std::vector<WorkDispatchReview>& reviews) {
    // The test for empty runs must come before front() below, which is undefined on an empty
    // vector.
    if (bounds.approvedDispatches != 2 || bounds.targets.size() != 2 || item.runs.empty())
        return false;
    const WorkRun& first = item.runs.front();
    if (first.delivery.state != ContinuationState::resumed || !first.delivery.observedTurn ||
        !first.finishedAt)
        return false;
    if (reviews.empty() || reviews.size() > mostReviews)
        return false;
    // Seeding the set with the bounds' own id makes a review that reuses it fail just like a
    // repeated one: with bounds A, the reviews B, A stop at the second insert.
    std::unordered_set<Uuid> ids{bounds.id};
    return std::ranges::all_of(reviews, [&](const WorkDispatchReview& review) {
        return ids.insert(review.id).second && finite(review.expiresAt) && finite(review.reviewedAt) &&
               !review.closedReason.empty() && review.completedRunID == first.id;
    });
}

} // namespace

bool WorkQueueRules::accepts(const WorkTarget& target) const {
    // This case returns before the identity is looked at, and it asks only for an absolute Codex
    // home, not for the journal's.
    if (const auto reference = target.thread.nativeSession()) {
        return target.owner == owner && target.accountContextID == reference->accountID &&
               target.product == reference->product && isAbsolute(target.workspace) &&
               isAbsolute(target.executable) && isAbsolute(target.codexHome);
    }
    if (target.owner != owner)
        return false;
    if (hasCursorIdentity(target.identity)) {
        const AgentTargetIdentity& identity = *target.identity;
        return identity.owner == target.owner && !identity.accountID.empty() &&
               target.thread == identity.cursorTarget() && identity.workspace == target.workspace &&
               identity.executable == target.executable && isAbsolute(identity.dataRoot);
    }
    // The identity's data root is compared with the target's own Codex home, so a scoped
    // conversation may live in another home than the journal's.
    if (const auto scoped = target.thread.scopedCodexConversation()) {
        return target.accountContextID == scoped->accountID && target.identity &&
               target.identity->provider == AgentProvider::codex &&
               target.identity->conversationID == scoped->nativeID &&
               target.identity->owner == target.owner && target.identity->dataRoot == target.codexHome;
    }
    // A Cursor thread that gets this far has no Cursor identity, so it is refused even when the
    // Codex home matches.
    return target.codexHome == codexHome && !target.thread.isCursorTarget();
}

bool WorkQueueRules::accepts(const WorkItem& item) const {
    if (item.executionSurfaces &&
        (item.executionSurfaces->empty() || !distinctSurfaces(*item.executionSurfaces)))
        return false;
    if (const auto& bounds = item.dispatchBounds) {
        // The cast keeps the comparisons signed. Two targets with one approved dispatch pass; one
        // target with two approved dispatches fails.
        const auto targets = static_cast<std::int64_t>(bounds->targets.size());
        if (targets < 1 || targets > 2 || bounds->approvedDispatches < 1 ||
            bounds->approvedDispatches > targets || !finite(bounds->expiresAt))
            return false;
        if (!std::ranges::all_of(bounds->targets, [&](const WorkTarget& target) {
                return accepts(target) && target.executionSurface() == AgentExecutionSurface::desktop;
            }))
            return false;
        // Runs are limited by the number of targets, not of approved dispatches: two targets with
        // one approval still admit two runs.
        if (!haveDistinctThreads(bounds->targets) || static_cast<std::int64_t>(item.runs.size()) > targets)
            return false;
        // A history that is present but empty is refused, while an absent one is fine.
        if (bounds->reviewHistory && !acceptsReviews(item, *bounds, *bounds->reviewHistory))
            return false;
    }
    if (const auto& source = item.recoverySource) {
        if (source->thread == ConversationRef() || source->failureID.empty() ||
            (source->failedAt && !finite(*source->failedAt)))
            return false;
    }
    if (const auto reference = item.thread.nativeSession()) {
        return item.product == reference->product &&
               (!item.requiresGUI || reference->surface == AgentExecutionSurface::desktop);
    }
    if (hasCursorIdentity(item.identity)) {
        const AgentTargetIdentity& identity = *item.identity;
        return identity.owner == owner && item.thread == identity.cursorTarget() &&
               !identity.accountID.empty() &&
               (!item.requiresGUI || identity.surface == AgentExecutionSurface::desktop);
    }
    return !item.thread.isCursorTarget();
}

bool haveDistinctThreads(const std::vector<WorkTarget>& targets) {
    std::unordered_set<ConversationRef> threads;
    return std::ranges::all_of(
        targets, [&](const WorkTarget& target) { return threads.insert(target.thread).second; });
}

bool usesOnlyFieldsOf(std::int64_t version, const WorkTarget& target) {
    if (version < 2 && hasCursorIdentity(target.identity))
        return false;
    return version >= 3 || (!target.accountContextID && !target.product);
}

bool usesOnlyFieldsOf(std::int64_t version, const WorkItem& item) {
    if (version < 2 && hasCursorIdentity(item.identity))
        return false;
    if (version < 3) {
        const bool runsUseNewFields = std::ranges::any_of(
            item.runs, [](const WorkRun& run) { return run.accountContextID || run.handoffID; });
        if (item.routing || item.product || item.autoManaged || item.sourceKey || runsUseNewFields)
            return false;
    }
    if (version < 4 &&
        (item.dispatchBounds || item.originThread || item.recoverySource || item.executionSurfaces))
        return false;
    // Version 4 may hold dispatch bounds but no review history in them; below 4, the bounds have
    // already failed above.
    return version >= 5 || !(item.dispatchBounds && item.dispatchBounds->reviewHistory);
}

} // namespace corvane
