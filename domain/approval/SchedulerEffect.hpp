#pragma once

#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/AgentPrompt.hpp"

#include <variant>

namespace corvane {

// What the approval scheduler asks its owner to do, in order.
namespace schedulerEffect {

// Answer the prompt now. The owner later reports exactly one ApprovalFinished for it.
struct Approve {
    AgentPrompt prompt;
    int attempt = 1; // counts from 1
    friend bool operator==(const Approve&, const Approve&) = default;
};

// Give the waiting hook no decision, so the agent asks the user itself. Only for hook prompts.
// `tooLittleTime`: the countdown would not end within the hook's deadline, which the hook is told.
struct Decline {
    AgentPrompt prompt;
    bool tooLittleTime = false;
    friend bool operator==(const Decline&, const Decline&) = default;
};

// A prompt ended: publish its entry to the activity log.
struct Record {
    ActivityEntry entry;
    friend bool operator==(const Record&, const Record&) = default;
};

} // namespace schedulerEffect

using SchedulerEffect =
    std::variant<schedulerEffect::Approve, schedulerEffect::Decline, schedulerEffect::Record>;

} // namespace corvane
