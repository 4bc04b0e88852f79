#pragma once

#include "domain/approval/LivePrompt.hpp"
#include "domain/approval/PauseState.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/approval/Surface.hpp"
#include "engine/approval/SourceHealth.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// Everything the approval engine shows about itself at one moment.
struct EngineSnapshot {
    std::vector<LivePrompt> prompts; // the live prompts, in the scheduler's order
    PauseState pause = pauseState::Running{};
    std::unordered_set<Surface, SurfaceHash> muted;     // surfaces whose prompts are held
    std::unordered_map<SourceID, SourceHealth> sources; // every source that reported a status
    double countdown = 0;                               // seconds of the configured countdown

    // What the windows show before the engine's first snapshot arrives: nothing live, running,
    // nothing muted, no sources, and the default countdown of 5 seconds.
    static const EngineSnapshot& empty();

    friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

} // namespace corvane
