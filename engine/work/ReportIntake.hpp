#pragma once

#include "domain/work/WorkReport.hpp"
#include "engine/work/WorkQueueStore.hpp"

namespace corvane::reportIntake {

// Records a progress or final report an agent hands in on its task's last run, or refuses it
// with Refusal (invalid): it must match the active task, run and chat, be newer than the run's
// last report (an identical repeat is accepted and changes nothing), and a final report on a task
// held only for its failed validation must now validate. A report that contradicts the run's
// recorded final report holds the task for review.
void record(WorkQueueStore& store, const WorkReport& report);

} // namespace corvane::reportIntake
