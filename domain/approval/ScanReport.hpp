#pragma once

#include "domain/approval/AgentPrompt.hpp"

#include <unordered_set>
#include <vector>

namespace corvane {

// One scan of a polling source (terminal screens, Cursor's desktop app).
struct ScanReport {
    SourceID source;                  // the reporting source
    std::vector<AgentPrompt> visible; // the prompts the scan saw, in the source's order
    std::unordered_set<Surface, SurfaceHash>
        covered; // every surface the scan looked at, with or without a prompt
    // The scan looked at everything it should, so a prompt of this source that it did not see on
    // a covered surface has gone.
    bool complete = false;

    friend bool operator==(const ScanReport&, const ScanReport&) = default;
};

} // namespace corvane
