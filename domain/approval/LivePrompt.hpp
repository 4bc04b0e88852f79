#pragma once

#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/PromptPhase.hpp"
#include "domain/core/ClockReading.hpp"

#include <optional>

namespace corvane {

// A prompt the approval scheduler tracks.
struct LivePrompt {
    AgentPrompt prompt;
    PromptPhase phase;
    ClockReading firstSeen;      // when the scheduler first took the prompt in
    bool approvedByUser = false; // the user pressed approve now
    // A hook prompt's: when its hook stops waiting for the answer, at its request's deadline.
    std::optional<ClockReading> answerBy{};

    // The identity of the row wherever prompts are listed.
    const PromptID& id() const { return prompt.id; }

    friend bool operator==(const LivePrompt&, const LivePrompt&) = default;
};

} // namespace corvane
