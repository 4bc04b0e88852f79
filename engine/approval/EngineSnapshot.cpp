/*
 * Builds one constant snapshot on the first call and hands every caller a reference to it.
 */
#include "engine/approval/EngineSnapshot.hpp"

namespace corvane {

const EngineSnapshot& EngineSnapshot::empty() {
    static const EngineSnapshot snapshot{
        .prompts = {}, .pause = pauseState::Running{}, .muted = {}, .sources = {}, .countdown = 5.0};
    return snapshot;
}

} // namespace corvane
