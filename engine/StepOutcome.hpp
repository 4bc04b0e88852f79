#pragma once

#include <optional>
#include <string>
#include <utility>

namespace corvane {

// What one step of a long procedure decided: go on to the next step, or stop the procedure, and
// why. A step records what its stop means for the records itself; the reason tells the reader of
// the procedure which question stopped it.
struct StepOutcome {
    static StepOutcome goOn() { return StepOutcome{}; }
    static StepOutcome stop(std::string reason) { return StepOutcome{std::move(reason)}; }

    bool stops() const { return reason.has_value(); }

    std::optional<std::string> reason; // set when the procedure stops
};

} // namespace corvane
