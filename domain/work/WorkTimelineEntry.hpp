#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

struct WorkRun;

// One row of the queue's timeline: one run of a task.
struct WorkTimelineEntry {
    Uuid id; // the run
    Uuid taskID;
    std::optional<Uuid> accountID;
    std::string thread;
    Date date;            // when the dispatch was submitted, else when it was scheduled
    bool started = false; // the agent's turn for the dispatch was observed
    std::optional<Date> finishedAt;
    std::string summary; // at most 240 characters

    static constexpr std::size_t summaryLength = 240;

    // The row of a run: summarised by its report's completed work, else by its delivery's reason.
    static WorkTimelineEntry of(const Uuid& taskID, const WorkRun& run);

    friend bool operator==(const WorkTimelineEntry&, const WorkTimelineEntry&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkTimelineEntry, (),
                      (id, taskID, accountID, thread, date, started, finishedAt, summary))

} // namespace corvane
