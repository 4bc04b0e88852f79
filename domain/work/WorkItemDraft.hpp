#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkCheck.hpp"
#include "domain/work/WorkDispatchBounds.hpp"
#include "domain/work/WorkItem.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A new task as a user or an agent writes it: the fields a person decides, without the
// bookkeeping of a queued task. Drafts are only ever read from JSON.
struct WorkItemDraft {
    struct Check {
        std::optional<Uuid> id; // a new one is made when absent
        std::string name;
        std::optional<WorkCheck::Kind> kind; // command when absent

        friend bool operator==(const Check&, const Check&) = default;
    };

    std::optional<Uuid> id; // a new one is made when absent
    std::string title;
    std::string instructions;
    std::string thread;
    std::vector<std::string> acceptanceCriteria;
    std::vector<Check> checks;
    std::optional<bool> requiresGUI; // absent means no
    std::optional<std::vector<AgentExecutionSurface>> executionSurfaces;
    std::optional<TaskRouting> routing;
    std::optional<WorkDispatchBounds> dispatchBounds;

    // The queued task the draft describes, with a new id from `ids` for the task and for each
    // check that has none. Checks nothing: the work queue judges the task when it is put.
    WorkItem item(IdSource& ids) const;

    friend bool operator==(const WorkItemDraft&, const WorkItemDraft&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkItemDraft::Check, (), (id, name, kind))
BOOST_DESCRIBE_STRUCT(WorkItemDraft, (),
                      (id, title, instructions, thread, acceptanceCriteria, checks, requiresGUI,
                       executionSurfaces, routing, dispatchBounds))

} // namespace corvane
