#pragma once

#include "domain/core/EnumText.hpp"

#include <array>

namespace corvane {

// How far a handoff has got. A submission whose outcome is unknown becomes `uncertain` and is
// never submitted again; `started` and `abandoned` are final.
enum class HandoffPhase { prepared, submitting, accepted, started, uncertain, abandoned };
BOOST_DESCRIBE_ENUM(HandoffPhase, prepared, submitting, accepted, started, uncertain, abandoned)

inline constexpr std::array<HandoffPhase, 6> allHandoffPhases{
    HandoffPhase::prepared, HandoffPhase::submitting, HandoffPhase::accepted,
    HandoffPhase::started,  HandoffPhase::uncertain,  HandoffPhase::abandoned};

// Whether a handoff may move from one phase to the other; no phase moves to itself.
constexpr bool canMove(HandoffPhase from, HandoffPhase to) {
    switch (from) {
    case HandoffPhase::prepared:
        return to == HandoffPhase::submitting || to == HandoffPhase::abandoned;
    case HandoffPhase::submitting:
        return to == HandoffPhase::accepted || to == HandoffPhase::uncertain || to == HandoffPhase::abandoned;
    case HandoffPhase::accepted:
        return to == HandoffPhase::started || to == HandoffPhase::uncertain;
    case HandoffPhase::uncertain:
        return to == HandoffPhase::started;
    case HandoffPhase::started:
    case HandoffPhase::abandoned:
        return false;
    }
    return false;
}

} // namespace corvane
