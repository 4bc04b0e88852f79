#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/work/WorkCheckResult.hpp"
#include "domain/work/WorkCheckpoint.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// An agent's report on a run of the work queue: a checkpoint that yields the turn, or the final
// result. Agents write it as JSON.
struct WorkReport {
    Uuid taskID;
    Uuid runID;
    ConversationRef thread;    // the conversation the agent works in
    std::int64_t sequence = 0; // increases with each report of the run
    std::optional<Uuid> accountContextID{};
    std::optional<Uuid> assignmentID{};
    WorkCheckpoint checkpoint;
    bool final = false;
    std::vector<std::string> acceptedCriteria;
    std::vector<WorkCheckResult> checks;

    friend bool operator==(const WorkReport&, const WorkReport&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkReport, (),
                      (taskID, runID, thread, sequence, accountContextID, assignmentID, checkpoint, final,
                       acceptedCriteria, checks))

namespace json {
// The generic record form, with the chat read as the work queue's (`Codec<WorkTarget>`): an agent
// may name any text there, and a text that is no key still reads, to be refused as a chat no run
// works in.
template <>
struct Codec<WorkReport> {
    static Json encode(const WorkReport& value, const Context& context);
    static WorkReport decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
