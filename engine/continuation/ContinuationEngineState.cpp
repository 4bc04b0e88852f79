/*
 * Builds the state that the engine's parts share, with the journal moved into the store and the id
 * source taken from the facilities, and refuses work after deactivation.
 */
#include "engine/continuation/ContinuationEngineState.hpp"

#include "domain/core/Refusal.hpp"

#include <string>
#include <utility>

namespace corvane {
namespace {

const std::string corvaneStoppingText = "Corvane is stopping";

} // namespace

ContinuationEngineState::ContinuationEngineState(ContinuationJournal journal, const AppPaths& paths,
                                                 const ContinuationConfiguration& initial,
                                                 const EngineFacilities& facilities)
    : store_(std::move(journal), paths, initial, facilities.clock)
    , ids_(facilities.ids) {}

// Test again after a wait, since shutdown() may have run meanwhile.
void ContinuationEngineState::requireActive() const {
    if (!active_)
        throw Refusal::unavailable(corvaneStoppingText);
}

} // namespace corvane
