#pragma once

#include "domain/work/CursorQueuePolicy.hpp"
#include "domain/work/WorkAllowanceCapWindow.hpp"

#include <boost/describe/class.hpp>
#include <optional>

namespace corvane {

// The work queue's settings. A default-made configuration is a queue that is off: not enabled,
// observe-only, not paused, no caps, no Cursor policy. Ranges are checked where a configuration
// is applied, not here.
struct WorkQueueConfiguration {
    bool enabled = false;    // the queue may dispatch at all
    bool observeOnly = true; // evaluate and report, send nothing
    bool paused = false;
    std::optional<double> maximumUsedPercent{}; // the allowance cap for Codex work, 1 to 100
    std::optional<WorkAllowanceCapWindow> capWindow{};
    bool subscriptionOnlyVerified = false; // subscription billing with paid overflow off, confirmed
    std::optional<CursorQueuePolicy> cursor{};

    // The windows the cap applies to; every window when none is chosen.
    WorkAllowanceCapWindow effectiveCapWindow() const {
        return capWindow.value_or(WorkAllowanceCapWindow::allWindows);
    }

    friend bool operator==(const WorkQueueConfiguration&, const WorkQueueConfiguration&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkQueueConfiguration, (),
                      (enabled, observeOnly, paused, maximumUsedPercent, capWindow, subscriptionOnlyVerified,
                       cursor))

} // namespace corvane
