#pragma once

#include "domain/approval/HoldReason.hpp"
#include "domain/core/ClockReading.hpp"

#include <variant>

namespace corvane {

// Where a live prompt stands in the scheduler.
namespace promptPhase {

// The countdown runs; at the deadline (on the continuous clock) the prompt is approved.
struct Counting {
    ClockReading deadline;
    friend bool operator==(const Counting&, const Counting&) = default;
};

// The prompt waits; no countdown runs.
struct Held {
    HoldReason reason;
    friend bool operator==(const Held&, const Held&) = default;
};

// Approval attempt number `attempt` (from 1) exists. While `inFlight` the owner is carrying out
// the approve effect, which started at `since`. Once the owner reported the answer sent (screen
// and desktop prompts only), `inFlight` is false and `since` is when that report arrived.
struct Approving {
    int attempt = 1;
    ClockReading since;
    bool inFlight = true;
    friend bool operator==(const Approving&, const Approving&) = default;
};

// An observe-only prompt whose countdown ended: what would have been done is recorded, and the
// prompt is only kept listed.
struct Observed {
    friend bool operator==(const Observed&, const Observed&) = default;
};

} // namespace promptPhase

using PromptPhase =
    std::variant<promptPhase::Counting, promptPhase::Held, promptPhase::Approving, promptPhase::Observed>;

} // namespace corvane
