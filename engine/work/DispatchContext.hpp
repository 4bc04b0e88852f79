#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// What one attempt to start a task carries from stage to stage. Each stage reads what the
// earlier ones decided and adds its own part; nothing of it is stored.
struct DispatchContext {
    WorkItem offered;                        // the task as it was offered, for the bounded test
    WorkItem task;                           // the dispatch's copy; on the destination after a handoff
    ContinuationConfiguration configuration; // the cycle's settings
    std::int64_t startGeneration = 0;        // the queue's generation when the attempt began
    bool startedWritable = true;             // whether the queue could write when the attempt began

    // Routing: the account the router chose, and the handoff prepared to move the task there,
    // with the source chat's latest turn as the source checks saw it.
    std::optional<Uuid> routedAccountID{};
    std::optional<HandoffRecord> handoff{};
    std::optional<std::string> sourceLatestTurn{};

    // The receiving chat: its enrolled target and what was observed of it.
    WorkTarget target{};
    CodexWorkState workState{};

    // Admission: the allowance evidence, the settings it is judged against, and the account the
    // run will be charged to.
    WorkAllowance allowance{};
    WorkQueueConfiguration gateConfiguration{};
    std::optional<Uuid> destinationAccountID{};

    // Submission: the run, the message it sends and its delivery record, journaled before the send.
    std::optional<Uuid> runID{};
    std::string message{};
    ContinuationAction delivery{};
};

} // namespace corvane
