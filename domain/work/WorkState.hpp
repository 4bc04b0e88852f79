#pragma once

#include "domain/core/EnumText.hpp"

#include <string_view>

namespace corvane {

// Where a task of the work queue stands. Only `completed` and `cancelled` are terminal: a task
// under review still belongs to the queue.
enum class WorkState { queued, waiting, running, validating, completed, cancelled, needsReview };
BOOST_DESCRIBE_ENUM(WorkState, queued, waiting, running, validating, completed, cancelled, needsReview)

constexpr std::string_view label(WorkState state) {
    switch (state) {
    case WorkState::queued:
        return "Queued";
    case WorkState::waiting:
        return "Waiting";
    case WorkState::running:
        return "Running";
    case WorkState::validating:
        return "Validating";
    case WorkState::completed:
        return "Completed";
    case WorkState::cancelled:
        return "Cancelled";
    case WorkState::needsReview:
        return "Needs review";
    }
    return {};
}

constexpr bool isTerminal(WorkState state) {
    return state == WorkState::completed || state == WorkState::cancelled;
}

// Whether a task in the state holds its chat: its run is under way, being validated, or held for
// the owner's review.
constexpr bool isActive(WorkState state) {
    return state == WorkState::running || state == WorkState::validating || state == WorkState::needsReview;
}

} // namespace corvane
