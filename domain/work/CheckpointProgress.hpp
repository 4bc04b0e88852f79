#pragma once

#include "domain/work/WorkCheckpoint.hpp"

#include <optional>

namespace corvane {

// Whether a turn moved its task on: a current checkpoint with completed work that differs in any
// field from the baseline it started from (any such checkpoint counts when there is no baseline).
bool checkpointAdvanced(const std::optional<WorkCheckpoint>& current,
                        const std::optional<WorkCheckpoint>& baseline);

} // namespace corvane
