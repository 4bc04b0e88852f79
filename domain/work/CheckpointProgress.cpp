/*
 * Judges progress by comparing checkpoint values.
 */
#include "domain/work/CheckpointProgress.hpp"

namespace corvane {

bool checkpointAdvanced(const std::optional<WorkCheckpoint>& current,
                        const std::optional<WorkCheckpoint>& baseline) {
    // Without completed work a checkpoint never counts, even when it differs from the baseline.
    return current && !current->completed.empty() && (!baseline || *current != *baseline);
}

} // namespace corvane
