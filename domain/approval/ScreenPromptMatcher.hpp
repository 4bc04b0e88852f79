#pragma once

#include "domain/approval/Agent.hpp"
#include "domain/approval/ScreenMatch.hpp"
#include "domain/approval/ScreenText.hpp"

#include <optional>

namespace corvane {

// Finds one agent's permission prompt at the end of a terminal screen.
class ScreenPromptMatcher {
public:
    virtual ~ScreenPromptMatcher() = default;

    // The agent whose prompts this matcher finds.
    virtual Agent agent() const = 0;
    // The prompt the screen ends in, or nothing when it shows none this matcher knows.
    virtual std::optional<ScreenMatch> match(const ScreenText& screen) const = 0;
};

} // namespace corvane
