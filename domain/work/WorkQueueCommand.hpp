#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/work/WorkReport.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The requests that change the work queue. The work queue engine applies each or refuses it
// with a reason.
namespace workQueueCommand {

// Replace the queue's configuration.
struct Configure {
    static constexpr std::string_view caseName = "configure";
    static constexpr bool positional = true;
    WorkQueueConfiguration configuration;
    friend bool operator==(const Configure&, const Configure&) = default;
};
BOOST_DESCRIBE_STRUCT(Configure, (), (configuration))

// Enrol an existing chat, by its key, with the absolute path of its workspace.
struct Enroll {
    static constexpr std::string_view caseName = "enroll";
    ChatDesignation thread;
    std::string workspace;
    friend bool operator==(const Enroll&, const Enroll&) = default;
};
BOOST_DESCRIBE_STRUCT(Enroll, (), (thread, workspace))

// Release the enrolled target with this chat key.
struct RemoveTarget {
    static constexpr std::string_view caseName = "removeTarget";
    static constexpr bool positional = true;
    ChatDesignation thread;
    friend bool operator==(const RemoveTarget&, const RemoveTarget&) = default;
};
BOOST_DESCRIBE_STRUCT(RemoveTarget, (), (thread))

// Set whether the enrolled target may take tasks that need the graphical desktop.
struct QualifyGUI {
    static constexpr std::string_view caseName = "qualifyGUI";
    ChatDesignation thread;
    bool enabled = false;
    friend bool operator==(const QualifyGUI&, const QualifyGUI&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyGUI, (), (thread, enabled))

// Add the task to the backlog, or replace the unstarted task with the same id.
struct Put {
    static constexpr std::string_view caseName = "put";
    static constexpr bool positional = true;
    WorkItem item;
    friend bool operator==(const Put&, const Put&) = default;
};
BOOST_DESCRIBE_STRUCT(Put, (), (item))

// Move the task just before the task `before`, or to the end.
struct Move {
    static constexpr std::string_view caseName = "move";
    Uuid id;
    std::optional<Uuid> before;
    friend bool operator==(const Move&, const Move&) = default;
};
BOOST_DESCRIBE_STRUCT(Move, (), (id, before))

struct Cancel {
    static constexpr std::string_view caseName = "cancel";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
};
BOOST_DESCRIBE_STRUCT(Cancel, (), (id))

// The owner's decision on a held task: `stopped` confirms its run stopped; `retry` allows a new
// attempt, otherwise the task is cancelled.
struct Resolve {
    static constexpr std::string_view caseName = "resolve";
    Uuid id;
    bool stopped = false;
    bool retry = false;
    friend bool operator==(const Resolve&, const Resolve&) = default;
};
BOOST_DESCRIBE_STRUCT(Resolve, (), (id, stopped, retry))

// An agent's progress or final report for a run.
struct Report {
    static constexpr std::string_view caseName = "report";
    static constexpr bool positional = true;
    WorkReport report;
    friend bool operator==(const Report&, const Report&) = default;
};
BOOST_DESCRIBE_STRUCT(Report, (), (report))

// Approve the next phase of a bounded test.
struct ApproveNextDispatch {
    static constexpr std::string_view caseName = "approveNextDispatch";
    Uuid taskID;
    Uuid boundsID;
    Uuid completedRunID;
    friend bool operator==(const ApproveNextDispatch&, const ApproveNextDispatch&) = default;
};
BOOST_DESCRIBE_STRUCT(ApproveNextDispatch, (), (taskID, boundsID, completedRunID))

// Approve the reviewed remaining dispatch of a bounded test, exactly as it was presented.
struct ReviewRemainingDispatch {
    static constexpr std::string_view caseName = "reviewRemainingDispatch";
    Uuid taskID;
    Uuid boundsID;
    Uuid completedRunID;
    Uuid reviewID;
    Date expiresAt;
    friend bool operator==(const ReviewRemainingDispatch&, const ReviewRemainingDispatch&) = default;
};
BOOST_DESCRIBE_STRUCT(ReviewRemainingDispatch, (), (taskID, boundsID, completedRunID, reviewID, expiresAt))

} // namespace workQueueCommand

using WorkQueueCommand =
    std::variant<workQueueCommand::Configure, workQueueCommand::Enroll, workQueueCommand::RemoveTarget,
                 workQueueCommand::QualifyGUI, workQueueCommand::Put, workQueueCommand::Move,
                 workQueueCommand::Cancel, workQueueCommand::Resolve, workQueueCommand::Report,
                 workQueueCommand::ApproveNextDispatch, workQueueCommand::ReviewRemainingDispatch>;

namespace json {
// The generic form of an enumeration with payloads, compiled once in WorkQueueCommand.cpp.
template <>
struct Codec<WorkQueueCommand> {
    static Json encode(const WorkQueueCommand& value, const Context& context);
    static WorkQueueCommand decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
