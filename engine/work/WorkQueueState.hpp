#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/work/DispatchContext.hpp"
#include "engine/work/DispatchEligibility.hpp"
#include "engine/work/WorkQueueStore.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// Ends a dispatch quietly: something changed while it waited, and the task is left as it is.
struct DispatchWithdrawal {};

// What the work queue engine keeps between its operations: the store and the gates and
// observations that decide whether a task may be sent. Touched only on the engine's strand;
// the engine's parts work on it there.
struct WorkQueueState {
    explicit WorkQueueState(WorkQueueJournal journal);

    WorkQueueStore store;
    bool processing = false; // a tick is under way
    bool interactive = false;
    bool reportingAvailable = true;
    std::int64_t policyUpdates = 0;
    std::vector<CodexThreadState> externalChats;
    std::vector<ContinuationAction> possibleContinuations;
    std::unordered_set<Uuid> automaticTasks;
    // The queue-wide allowance reading of the current tick, or why it failed; a failed read is
    // not repeated within the tick. The tick starts each round with forgetTickAllowance().
    std::optional<WorkAllowance> tickAllowance;
    std::optional<std::string> tickAllowanceError;

    void forgetTickAllowance() {
        tickAllowance.reset();
        tickAllowanceError.reset();
    }

    // Everything that decides dispatch eligibility, valid until the next await.
    DispatchActivity activity() const;
    bool canDispatch(const Uuid& taskID, const ContinuationConfiguration& configuration) const;
    std::optional<std::string_view> exclusivityIssue(const WorkTarget& target, const Uuid& taskID,
                                                     bool needsDesktop) const;
    // Withdraws the dispatch (DispatchWithdrawal) when the generation moved or its task may no
    // longer be dispatched.
    void recheck(const DispatchContext& dispatch) const;
};

} // namespace corvane
