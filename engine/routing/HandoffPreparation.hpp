#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkItem.hpp"

namespace corvane {

// The handoff that moves a queued task from its chat to `destination` on a stored account.
struct HandoffPreparation {
    HandoffRecord record;
    bool isNew = true; // false when the same handoff was already prepared and is returned as stored

    // Refuses (Refusal unavailable) with "Handoff needs a stopped source, checkpoint
    // and permitted destination" unless the source is stopped, the task is queued or waiting and
    // not being cancelled, its last delivery cannot still be in flight, its project is stored and
    // permits the account, the destination is the account's (owner and data root) and in the
    // project's workspace, and a task that ran has a checkpoint. The task's newest outstanding
    // handoff (prepared, submitting, accepted or uncertain) decides next: the same prepared one (same
    // destination chat and account) is returned as it is; any other refuses with "An outstanding
    // handoff retains task ownership". Else a new prepared record, with an id from `ids`, carrying
    // the task's checkpoint, or an empty one.
    static HandoffPreparation make(const RoutingSnapshot& state, const WorkItem& item,
                                   const WorkTarget& destination, const Uuid& accountID, bool sourceStopped,
                                   Date now, IdSource& ids);
};

} // namespace corvane
