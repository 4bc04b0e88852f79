/*
 * Moves a handoff record forward under the phase table and carries it to and from JSON, writing
 * the generic record form but reading it back through the stored-thread decoder.
 */
#include "domain/routing/HandoffRecord.hpp"

#include "domain/agent/StoredThreadCodec.hpp"

namespace corvane {

HandoffRecord::Move HandoffRecord::move(HandoffPhase to, const std::optional<Uuid>& run, Date now) {
    // Tested before the phase table, which has no move from a phase to itself and would refuse a
    // harmless repeat.
    if (to == phase && (!run || run == runID))
        return Move::unchanged;
    // Naming a run while none is recorded is no conflict; that run is then adopted below.
    const bool otherRun = run && runID && *run != *runID;
    // Both checks come before the first write, so a refused request leaves the record untouched.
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

namespace json {

Json Codec<HandoffRecord>::encode(const HandoffRecord& value, const Context& context) {
    return RecordCodec<HandoffRecord>::encode(value, context);
}

HandoffRecord Codec<HandoffRecord>::decode(const Json& value, const Context& context) {
    return decodeWithStoredThreads<HandoffRecord>(value, context);
}

} // namespace json
} // namespace corvane
