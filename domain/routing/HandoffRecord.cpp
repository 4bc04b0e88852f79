#include "domain/routing/HandoffRecord.hpp"

namespace corvane {

HandoffRecord::Move HandoffRecord::move(HandoffPhase to, const std::optional<Uuid>& run, Date now) {
    if (to == phase && (!run || run == runID))
        return Move::unchanged;
    const bool otherRun = run && runID && *run != *runID;
    if (!canMove(phase, to) || otherRun)
        return Move::refused;
    phase = to;
    if (run)
        runID = run;
    if (to == HandoffPhase::started)
        startedAt = now;
    return Move::applied;
}

void HandoffRecord::settleInterruptedSubmission() {
    if (phase == HandoffPhase::submitting)
        phase = HandoffPhase::uncertain;
}

} // namespace corvane
