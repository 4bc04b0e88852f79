#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

namespace corvane {

// An agent's account of its progress on a task.
struct WorkCheckpoint {
    std::string completed;
    std::string remaining;
    std::string blockers;
    std::string nextAction;
    std::string workspaceRevision; // the workspace or revision the agent actually observed
    std::vector<std::string> changedArtifacts;

    friend bool operator==(const WorkCheckpoint&, const WorkCheckpoint&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkCheckpoint, (),
                      (completed, remaining, blockers, nextAction, workspaceRevision, changedArtifacts))

} // namespace corvane
