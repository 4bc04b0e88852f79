#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The three changes a dispatch writes into the work queue, applied inside the store's journaled
// save or update, never on their own. Pure.
namespace dispatchRecords {

// What the new run records: where it goes, on which account, with which delivery.
struct SubmissionIntent {
    ConversationRef thread; // the destination chat
    std::optional<Uuid> accountID;
    std::optional<AgentTargetIdentity> identity;
    const WorkTarget& destination;
    Uuid runID;
    const ContinuationAction& delivery; // already `dispatching`
    std::optional<Uuid> handoffID;
};

// Before the send: binds the destination's enrolled target to the account (or to none), moves the
// stored task to the destination, adds the account to its data accounts (a first run starts the
// list; a task that ran without one keeps none), appends the run and marks the task running.
// Without the stored task only the target changes.
void recordSubmissionIntent(WorkQueueSnapshot& queue, const WorkItem& task, const SubmissionIntent& intent);

// After the send returned: the last run's delivery is queued, and the task, unless it needs
// review (it keeps its reason), waits for the matching turn.
void recordAcceptance(WorkItem& task, const WorkTarget& destination);

// After a send that provably delivered nothing: the last run's delivery waits again unsubmitted,
// the task waits (or is cancelled when it needed review) with "Proven unsent: " and the error's
// text, closes its bounded test, and is not retried for 60 seconds.
void recordProvenUnsent(WorkItem& task, std::string_view error, Date now);

} // namespace dispatchRecords
} // namespace corvane
