#pragma once

#include "domain/core/EnumText.hpp"

#include <string_view>

namespace corvane {

// Where one continuation message stands. `resumed`, `cancelled`, `superseded` and `uncertain`
// are final; once an action has left `pending` and `waiting` it is never sent again
// automatically.
enum class ContinuationState {
    pending,     // scheduled: waits until its due time
    waiting,     // held until its condition clears or the owner acts
    dispatching, // the intent is recorded; the send is under way or its result unknown
    queued,      // the agent accepted the delivery; a matching turn is awaited
    resumed,     // a matching message and a started turn were observed
    cancelled,
    superseded,
    uncertain, // the outcome cannot be confirmed; the owner must look
};
BOOST_DESCRIBE_ENUM(ContinuationState, pending, waiting, dispatching, queued, resumed, cancelled, superseded,
                    uncertain)

constexpr std::string_view label(ContinuationState state) {
    switch (state) {
    case ContinuationState::pending:
        return "Pending";
    case ContinuationState::waiting:
        return "Waiting";
    case ContinuationState::dispatching:
        return "Dispatching";
    case ContinuationState::queued:
        return "Queued";
    case ContinuationState::resumed:
        return "Resumed";
    case ContinuationState::cancelled:
        return "Cancelled";
    case ContinuationState::superseded:
        return "Superseded";
    case ContinuationState::uncertain:
        return "Outcome uncertain";
    }
    return {};
}

// Not sent yet: the owner may still cancel, replace or move it earlier.
constexpr bool isUnsent(ContinuationState state) {
    return state == ContinuationState::pending || state == ContinuationState::waiting;
}

// Handed over to the agent, or possibly so: under way, accepted, taken up or of unknown outcome.
constexpr bool isHandedOver(ContinuationState state) {
    return state == ContinuationState::dispatching || state == ContinuationState::queued ||
           state == ContinuationState::resumed || state == ContinuationState::uncertain;
}

} // namespace corvane
