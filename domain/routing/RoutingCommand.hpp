#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ConnectionSetting.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingConfiguration.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The requests that change the account router's state or start one of its native checks. They
// travel as the payload of a worker command's `routing` case; what each receiver checks before it
// acts belongs to the receiver.
namespace routingCommand {

// Replace the routing configuration.
struct Configure {
    static constexpr std::string_view caseName = "configure";
    static constexpr bool positional = true;
    RoutingConfiguration configuration;
    friend bool operator==(const Configure&, const Configure&) = default;
};
BOOST_DESCRIBE_STRUCT(Configure, (), (configuration))

// Update the stored account context with the same id.
struct Account {
    static constexpr std::string_view caseName = "account";
    static constexpr bool positional = true;
    AccountContext account;
    friend bool operator==(const Account&, const Account&) = default;
};
BOOST_DESCRIBE_STRUCT(Account, (), (account))

// Set an account's budget, only while the stored one still equals `expected`, the budget the
// sender last read.
struct Budget {
    static constexpr std::string_view caseName = "budget";
    Uuid accountID;
    AccountBudget budget;
    AccountBudget expected;
    friend bool operator==(const Budget&, const Budget&) = default;
};
BOOST_DESCRIBE_STRUCT(Budget, (), (accountID, budget, expected))

// Change one connection field of an account.
struct Connection {
    static constexpr std::string_view caseName = "connection";
    Uuid accountID;
    ConnectionSetting change;
    friend bool operator==(const Connection&, const Connection&) = default;
};
BOOST_DESCRIBE_STRUCT(Connection, (), (accountID, change))

// Apply a project policy whose workspace sharing the user reviewed, only while the stored policy
// with its id still equals `expected` (absent when none was stored).
struct ProjectPolicy {
    static constexpr std::string_view caseName = "projectPolicy";
    static constexpr std::size_t unlabelled = 1;
    ProjectRoutingPolicy policy;
    std::optional<ProjectRoutingPolicy> expected{};
    friend bool operator==(const ProjectPolicy&, const ProjectPolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(ProjectPolicy, (), (policy, expected))

// Add or replace a project policy.
struct Project {
    static constexpr std::string_view caseName = "project";
    static constexpr bool positional = true;
    ProjectRoutingPolicy policy;
    friend bool operator==(const Project&, const Project&) = default;
};
BOOST_DESCRIBE_STRUCT(Project, (), (policy))

// Set a task's routing request; none clears it.
struct Assign {
    static constexpr std::string_view caseName = "assign";
    Uuid taskID;
    std::optional<TaskRouting> routing{};
    friend bool operator==(const Assign&, const Assign&) = default;
};
BOOST_DESCRIBE_STRUCT(Assign, (), (taskID, routing))

// The user's report that the task repeated work already done.
struct RepeatedWork {
    static constexpr std::string_view caseName = "repeatedWork";
    Uuid taskID;
    friend bool operator==(const RepeatedWork&, const RepeatedWork&) = default;
};
BOOST_DESCRIBE_STRUCT(RepeatedWork, (), (taskID))

// Register a Codex profile, by its data folder and executable, as a native context to watch and
// route to.
struct RegisterCodexContext {
    static constexpr std::string_view caseName = "registerCodexContext";
    std::string dataRoot;
    std::string executable;
    friend bool operator==(const RegisterCodexContext&, const RegisterCodexContext&) = default;
};
BOOST_DESCRIBE_STRUCT(RegisterCodexContext, (), (dataRoot, executable))

// Start the native delivery qualification in a chat.
struct QualifyCodexContext {
    static constexpr std::string_view caseName = "qualifyCodexContext";
    ChatDesignation thread;
    friend bool operator==(const QualifyCodexContext&, const QualifyCodexContext&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyCodexContext, (), (thread))

// Prepare a command-line chat of the account in the workspace under the reservation id.
struct PrepareCLI {
    static constexpr std::string_view caseName = "prepareCLI";
    Uuid accountID;
    std::string workspace;
    Uuid reservationID;
    friend bool operator==(const PrepareCLI&, const PrepareCLI&) = default;
};
BOOST_DESCRIBE_STRUCT(PrepareCLI, (), (accountID, workspace, reservationID))

// Qualify the account's command-line transport in the workspace.
struct QualifyCLI {
    static constexpr std::string_view caseName = "qualifyCLI";
    Uuid accountID;
    std::string workspace;
    friend bool operator==(const QualifyCLI&, const QualifyCLI&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyCLI, (), (accountID, workspace))

// Resolve a native qualification run that needs review; `stopped` confirms that the run and its
// tools have stopped.
struct ResolveNativeQualification {
    static constexpr std::string_view caseName = "resolveNativeQualification";
    ChatDesignation thread;
    Uuid runID;
    bool stopped = false;
    friend bool operator==(const ResolveNativeQualification&, const ResolveNativeQualification&) = default;
};
BOOST_DESCRIBE_STRUCT(ResolveNativeQualification, (), (thread, runID, stopped))

// Turn automatic management of a discovered chat of the project on or off.
struct ManageChat {
    static constexpr std::string_view caseName = "manageChat";
    ChatDesignation thread;
    Uuid projectID;
    bool enabled = false;
    friend bool operator==(const ManageChat&, const ManageChat&) = default;
};
BOOST_DESCRIBE_STRUCT(ManageChat, (), (thread, projectID, enabled))

} // namespace routingCommand

using RoutingCommand =
    std::variant<routingCommand::Configure, routingCommand::Account, routingCommand::Budget,
                 routingCommand::Connection, routingCommand::ProjectPolicy, routingCommand::Project,
                 routingCommand::Assign, routingCommand::RepeatedWork, routingCommand::RegisterCodexContext,
                 routingCommand::QualifyCodexContext, routingCommand::PrepareCLI, routingCommand::QualifyCLI,
                 routingCommand::ResolveNativeQualification, routingCommand::ManageChat>;

namespace json {
// The generic form of an enumeration with payloads, compiled once in RoutingCommand.cpp.
template <>
struct Codec<RoutingCommand> {
    static Json encode(const RoutingCommand& value, const Context& context);
    static RoutingCommand decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
