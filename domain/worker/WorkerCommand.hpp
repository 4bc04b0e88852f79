#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueCommand.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The one request of the worker side: what the headless client, the dashboard and the settings
// pages ask of the running application, over the control socket or in process. The performer
// answers with a worker snapshot or refuses. `thread` names a conversation by its key throughout
// (a Codex conversation id, a Cursor target key or a native session reference); the owner's sends
// may name one by its name as well.
namespace workerCommand {

// The current snapshot and nothing else.
struct Snapshot {
    static constexpr std::string_view caseName = "snapshot";
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(Snapshot, (), ())

// Discover the Codex conversations again.
struct Discover {
    static constexpr std::string_view caseName = "discover";
    friend bool operator==(const Discover&, const Discover&) = default;
};
BOOST_DESCRIBE_STRUCT(Discover, (), ())

// Connect the Codex desktop app.
struct ConnectCodexDesktop {
    static constexpr std::string_view caseName = "connectCodexDesktop";
    friend bool operator==(const ConnectCodexDesktop&, const ConnectCodexDesktop&) = default;
};
BOOST_DESCRIBE_STRUCT(ConnectCodexDesktop, (), ())

// Prepare a new Codex desktop chat in the absolute workspace folder for a routing reservation.
struct PrepareCodexDesktopChat {
    static constexpr std::string_view caseName = "prepareCodexDesktopChat";
    std::string workspace;
    Uuid reservationID;
    friend bool operator==(const PrepareCodexDesktopChat&, const PrepareCodexDesktopChat&) = default;
};
BOOST_DESCRIBE_STRUCT(PrepareCodexDesktopChat, (), (workspace, reservationID))

// Replace the continuation configuration.
struct Configure {
    static constexpr std::string_view caseName = "configure";
    static constexpr bool positional = true;
    ContinuationConfiguration configuration;
    friend bool operator==(const Configure&, const Configure&) = default;
};
BOOST_DESCRIBE_STRUCT(Configure, (), (configuration))

// Send a message to the conversation now.
struct Send {
    static constexpr std::string_view caseName = "send";
    ChatDesignation thread;
    std::string message;
    friend bool operator==(const Send&, const Send&) = default;
};
BOOST_DESCRIBE_STRUCT(Send, (), (thread, message))

// Plan a message to the conversation after `minutes`. `id`, when given, is the id the planned
// action gets: a client that names the action can still name it when no answer reaches it.
struct Schedule {
    static constexpr std::string_view caseName = "schedule";
    ChatDesignation thread;
    std::string message;
    std::int64_t minutes = 0;
    std::optional<Uuid> id{};
    friend bool operator==(const Schedule&, const Schedule&) = default;
};
BOOST_DESCRIBE_STRUCT(Schedule, (), (thread, message, minutes, id))

// Cancel the planned continuation action with this id.
struct Cancel {
    static constexpr std::string_view caseName = "cancel";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
};
BOOST_DESCRIBE_STRUCT(Cancel, (), (id))

// Resolve the uncertain continuation action with this id; `stopped` is the user's confirmation
// that the conversation stopped.
struct ResolveContinuation {
    static constexpr std::string_view caseName = "resolveContinuation";
    Uuid id;
    bool stopped = false;
    friend bool operator==(const ResolveContinuation&, const ResolveContinuation&) = default;
};
BOOST_DESCRIBE_STRUCT(ResolveContinuation, (), (id, stopped))

// Make the planned continuation action with this id due now.
struct Expedite {
    static constexpr std::string_view caseName = "expedite";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Expedite&, const Expedite&) = default;
};
BOOST_DESCRIBE_STRUCT(Expedite, (), (id))

// True pauses automation, false resumes it.
struct Pause {
    static constexpr std::string_view caseName = "pause";
    static constexpr bool positional = true;
    bool paused = false;
    friend bool operator==(const Pause&, const Pause&) = default;
};
BOOST_DESCRIBE_STRUCT(Pause, (), (paused))

// Pause automation, with an optional end.
struct PauseUntil {
    static constexpr std::string_view caseName = "pauseUntil";
    static constexpr bool positional = true;
    std::optional<Date> until{};
    friend bool operator==(const PauseUntil&, const PauseUntil&) = default;
};
BOOST_DESCRIBE_STRUCT(PauseUntil, (), (until))

// Pause automation.
struct Stop {
    static constexpr std::string_view caseName = "stop";
    friend bool operator==(const Stop&, const Stop&) = default;
};
BOOST_DESCRIBE_STRUCT(Stop, (), ())

// Resume automation.
struct Resume {
    static constexpr std::string_view caseName = "resume";
    friend bool operator==(const Resume&, const Resume&) = default;
};
BOOST_DESCRIBE_STRUCT(Resume, (), ())

// Bring the dashboard forward: what a second start of the application asks of the running one.
struct ShowDashboard {
    static constexpr std::string_view caseName = "showDashboard";
    friend bool operator==(const ShowDashboard&, const ShowDashboard&) = default;
};
BOOST_DESCRIBE_STRUCT(ShowDashboard, (), ())

// Retired with the graphical permission automation: the performer answers both with
// retiredApprovalAutomation, so that old clients get an answer.
inline constexpr std::string_view retiredApprovalAutomation = "GUI permission automation has been retired";

struct CancelApproval {
    static constexpr std::string_view caseName = "cancelApproval";
    static constexpr bool positional = true;
    std::string promptID;
    friend bool operator==(const CancelApproval&, const CancelApproval&) = default;
};
BOOST_DESCRIBE_STRUCT(CancelApproval, (), (promptID))

struct ApprovalShown {
    static constexpr std::string_view caseName = "approvalShown";
    static constexpr bool positional = true;
    std::string promptID;
    friend bool operator==(const ApprovalShown&, const ApprovalShown&) = default;
};
BOOST_DESCRIBE_STRUCT(ApprovalShown, (), (promptID))

// One work-queue command.
struct Work {
    static constexpr std::string_view caseName = "work";
    static constexpr bool positional = true;
    WorkQueueCommand command;
    friend bool operator==(const Work&, const Work&) = default;
};
BOOST_DESCRIBE_STRUCT(Work, (), (command))

// One page of the work queue's tasks, counted from 0.
struct WorkPage {
    static constexpr std::string_view caseName = "workPage";
    static constexpr bool positional = true;
    std::int64_t page = 0;
    friend bool operator==(const WorkPage&, const WorkPage&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkPage, (), (page))

// The task the work queue has currently assigned.
struct WorkCurrent {
    static constexpr std::string_view caseName = "workCurrent";
    friend bool operator==(const WorkCurrent&, const WorkCurrent&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkCurrent, (), ())

// The task with this id as assigned in this run.
struct WorkAssigned {
    static constexpr std::string_view caseName = "workAssigned";
    Uuid taskID;
    Uuid runID;
    friend bool operator==(const WorkAssigned&, const WorkAssigned&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkAssigned, (), (taskID, runID))

// The task's run history, for this run, from `offset`.
struct WorkHistory {
    static constexpr std::string_view caseName = "workHistory";
    Uuid taskID;
    Uuid runID;
    std::int64_t offset = 0;
    friend bool operator==(const WorkHistory&, const WorkHistory&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkHistory, (), (taskID, runID, offset))

// One Cursor command.
struct Cursor {
    static constexpr std::string_view caseName = "cursor";
    static constexpr bool positional = true;
    CursorCommand command;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};
BOOST_DESCRIBE_STRUCT(Cursor, (), (command))

// One account-routing command.
struct Routing {
    static constexpr std::string_view caseName = "routing";
    static constexpr bool positional = true;
    RoutingCommand command;
    friend bool operator==(const Routing&, const Routing&) = default;
};
BOOST_DESCRIBE_STRUCT(Routing, (), (command))

} // namespace workerCommand

using WorkerCommand =
    std::variant<workerCommand::Snapshot, workerCommand::Discover, workerCommand::ConnectCodexDesktop,
                 workerCommand::PrepareCodexDesktopChat, workerCommand::Configure, workerCommand::Send,
                 workerCommand::Schedule, workerCommand::Cancel, workerCommand::ResolveContinuation,
                 workerCommand::Expedite, workerCommand::Pause, workerCommand::PauseUntil,
                 workerCommand::Stop, workerCommand::Resume, workerCommand::CancelApproval,
                 workerCommand::ApprovalShown, workerCommand::Work, workerCommand::WorkPage,
                 workerCommand::WorkCurrent, workerCommand::WorkAssigned, workerCommand::WorkHistory,
                 workerCommand::Cursor, workerCommand::Routing, workerCommand::ShowDashboard>;

namespace json {
// The generic form of an enumeration with payloads, compiled once in WorkerCommand.cpp: the
// command nests most of the model.
template <>
struct Codec<WorkerCommand> {
    static Json encode(const WorkerCommand& command, const Context& context);
    static WorkerCommand decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
