/*
 * Decides whether a task may move to another chat and gives the handoff record for it. make first
 * checks the task, project, account and destination, then looks for an outstanding handoff of the
 * same task, and builds a new record only when there is none. The state is read only, so storing a
 * new record is left to the caller.
 */
#include "engine/routing/HandoffPreparation.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/StoredRecords.hpp"

#include <ranges>

namespace corvane {
namespace {

// Whether the last delivery of the task may still reach its chat.
bool deliveryMayBeInFlight(const WorkItem& item) {
    if (item.runs.empty())
        return false;
    const ContinuationState state = item.runs.back().delivery.state;
    return state == ContinuationState::dispatching || state == ContinuationState::queued ||
           state == ContinuationState::uncertain;
}

// Phases are ruled out rather than listed, so a phase added to the enum counts as outstanding
// until it is named here.
bool isOutstanding(HandoffPhase phase) {
    return phase != HandoffPhase::started && phase != HandoffPhase::abandoned;
}

bool mayHandOff(const RoutingSnapshot& state, const WorkItem& item, const WorkTarget& destination,
                const Uuid& accountID, bool sourceStopped) {
    // The test of item.routing has to stay ahead of the project lookup, which dereferences it. A
    // task without runs may pass without a checkpoint.
    if (!sourceStopped || item.cancelRequested ||
        (item.state != WorkState::queued && item.state != WorkState::waiting) ||
        deliveryMayBeInFlight(item) || (!item.runs.empty() && !item.checkpoint) || !item.routing)
        return false;
    const ProjectRoutingPolicy* project = storedProject(state, item.routing->projectID);
    const AccountContext* account = storedAccount(state, accountID);
    if (!project || !account || !project->permits(*account))
        return false;
    // Data roots are compared as plain text, so two spellings of one directory do not match.
    const std::string& dataRoot =
        destination.identity ? destination.identity->dataRoot : destination.codexHome;
    return destination.owner == account->owner && dataRoot == account->dataRoot &&
           destination.workspace == project->workspace;
}

} // namespace

HandoffPreparation HandoffPreparation::make(const RoutingSnapshot& state, const WorkItem& item,
                                            const WorkTarget& destination, const Uuid& accountID,
                                            bool sourceStopped, Date now, IdSource& ids) {
    if (!mayHandOff(state, item, destination, accountID, sourceStopped))
        throw Refusal::unavailable("Handoff needs a stopped source, checkpoint and permitted destination");

    // Walks from the newest record back. Finished handoffs are skipped, not taken as the answer:
    // with an older prepared record and a newer abandoned one, the prepared one still decides. The
    // first outstanding record ends the loop, by return or by refusal.
    for (const HandoffRecord& handoff : state.handoffs | std::views::reverse) {
        if (handoff.taskID != item.id || !isOutstanding(handoff.phase))
            continue;
        if (handoff.phase == HandoffPhase::prepared && handoff.destinationThread == destination.thread &&
            handoff.accountID == accountID)
            return HandoffPreparation{.record = handoff, .isNew = false};
        throw Refusal::unavailable("An outstanding handoff retains task ownership");
    }

    return HandoffPreparation{.record =
                                  HandoffRecord{.id = ids.next(),
                                                .taskID = item.id,
                                                .sourceThread = item.thread,
                                                .destinationThread = destination.thread,
                                                .accountID = accountID,
                                                .checkpoint = item.checkpoint.value_or(WorkCheckpoint{}),
                                                .date = now}};
}

} // namespace corvane
