#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The requests for everything the worker side does with Cursor. One always travels as the
// payload of a worker command's `cursor` case. `thread` names a Cursor chat by its target key
// (AgentTargetIdentity::key) throughout.
namespace cursorCommand {

// Discover Cursor's installation, account and chats again.
struct Discover {
    static constexpr std::string_view caseName = "discover";
    friend bool operator==(const Discover&, const Discover&) = default;
};
BOOST_DESCRIBE_STRUCT(Discover, (), ())

// The four stages of inspecting desktop chat creation, run from the verified local chat:
// the creation controls, the creation environment, choosing the local environment and the
// repository choice.
struct InspectDesktopCreation {
    static constexpr std::string_view caseName = "inspectDesktopCreation";
    ChatDesignation thread;
    friend bool operator==(const InspectDesktopCreation&, const InspectDesktopCreation&) = default;
};
BOOST_DESCRIBE_STRUCT(InspectDesktopCreation, (), (thread))

struct InspectDesktopCreationEnvironment {
    static constexpr std::string_view caseName = "inspectDesktopCreationEnvironment";
    ChatDesignation thread;
    friend bool operator==(const InspectDesktopCreationEnvironment&,
                           const InspectDesktopCreationEnvironment&) = default;
};
BOOST_DESCRIBE_STRUCT(InspectDesktopCreationEnvironment, (), (thread))

struct SelectDesktopCreationLocalEnvironment {
    static constexpr std::string_view caseName = "selectDesktopCreationLocalEnvironment";
    ChatDesignation thread;
    friend bool operator==(const SelectDesktopCreationLocalEnvironment&,
                           const SelectDesktopCreationLocalEnvironment&) = default;
};
BOOST_DESCRIBE_STRUCT(SelectDesktopCreationLocalEnvironment, (), (thread))

struct InspectDesktopCreationRepositories {
    static constexpr std::string_view caseName = "inspectDesktopCreationRepositories";
    ChatDesignation thread;
    friend bool operator==(const InspectDesktopCreationRepositories&,
                           const InspectDesktopCreationRepositories&) = default;
};
BOOST_DESCRIBE_STRUCT(InspectDesktopCreationRepositories, (), (thread))

// Create a desktop chat from the chat `thread` under a routing reservation.
struct CreateDesktop {
    static constexpr std::string_view caseName = "createDesktop";
    ChatDesignation thread;
    Uuid reservationID;
    friend bool operator==(const CreateDesktop&, const CreateDesktop&) = default;
};
BOOST_DESCRIBE_STRUCT(CreateDesktop, (), (thread, reservationID))

// The user's confirmation that the creation control was not pressed for the reservation, with
// the user's evidence as `reason`.
struct ReviewDesktopCreationNotPressed {
    static constexpr std::string_view caseName = "reviewDesktopCreationNotPressed";
    Uuid reservationID;
    std::string reason;
    friend bool operator==(const ReviewDesktopCreationNotPressed&,
                           const ReviewDesktopCreationNotPressed&) = default;
};
BOOST_DESCRIBE_STRUCT(ReviewDesktopCreationNotPressed, (), (reservationID, reason))

// Refresh the included usage now.
struct RefreshUsage {
    static constexpr std::string_view caseName = "refreshUsage";
    friend bool operator==(const RefreshUsage&, const RefreshUsage&) = default;
};
BOOST_DESCRIBE_STRUCT(RefreshUsage, (), ())

// Turn Cursor auto-resume (`recovery`) and the answering of Cursor's Run prompts (`approvals`)
// on or off.
struct Configure {
    static constexpr std::string_view caseName = "configure";
    bool recovery = false;
    bool approvals = false;
    friend bool operator==(const Configure&, const Configure&) = default;
};
BOOST_DESCRIBE_STRUCT(Configure, (), (recovery, approvals))

// Send a message to the chat now.
struct Send {
    static constexpr std::string_view caseName = "send";
    ChatDesignation thread;
    std::string message;
    friend bool operator==(const Send&, const Send&) = default;
};
BOOST_DESCRIBE_STRUCT(Send, (), (thread, message))

// Plan a message to the chat after `minutes`.
struct Schedule {
    static constexpr std::string_view caseName = "schedule";
    ChatDesignation thread;
    std::string message;
    std::int64_t minutes = 0;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};
BOOST_DESCRIBE_STRUCT(Schedule, (), (thread, message, minutes))

// Cancel the planned Cursor action with this id.
struct Cancel {
    static constexpr std::string_view caseName = "cancel";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
};
BOOST_DESCRIBE_STRUCT(Cancel, (), (id))

// Make the planned Cursor action with this id due now.
struct Expedite {
    static constexpr std::string_view caseName = "expedite";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Expedite&, const Expedite&) = default;
};
BOOST_DESCRIBE_STRUCT(Expedite, (), (id))

// Bind Cursor work to the account with this id; `includedOnly` says the user verified that the
// account runs on included usage only.
struct BindAccount {
    static constexpr std::string_view caseName = "bindAccount";
    static constexpr std::size_t unlabelled = 1;
    std::string accountID;
    bool includedOnly = false;
    friend bool operator==(const BindAccount&, const BindAccount&) = default;
};
BOOST_DESCRIBE_STRUCT(BindAccount, (), (accountID, includedOnly))

// Qualify Cursor usage with the account's included monthly limit in cents.
struct QualifyUsage {
    static constexpr std::string_view caseName = "qualifyUsage";
    std::int64_t includedMonthlyLimitCents = 0;
    friend bool operator==(const QualifyUsage&, const QualifyUsage&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyUsage, (), (includedMonthlyLimitCents))

// Run the bounded local delivery qualification in the chat.
struct Qualification {
    static constexpr std::string_view caseName = "qualification";
    ChatDesignation thread;
    friend bool operator==(const Qualification&, const Qualification&) = default;
};
BOOST_DESCRIBE_STRUCT(Qualification, (), (thread))

// Run the bounded native permission qualification in the chat.
struct PermissionQualification {
    static constexpr std::string_view caseName = "permissionQualification";
    ChatDesignation thread;
    friend bool operator==(const PermissionQualification&, const PermissionQualification&) = default;
};
BOOST_DESCRIBE_STRUCT(PermissionQualification, (), (thread))

// Qualify desktop approvals against a recorded capture of a Run prompt.
struct QualifyDesktopApproval {
    static constexpr std::string_view caseName = "qualifyDesktopApproval";
    std::string capture;
    friend bool operator==(const QualifyDesktopApproval&, const QualifyDesktopApproval&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyDesktopApproval, (), (capture))

// Run the bounded approval check in the chat under a routing reservation.
struct ApprovalTest {
    static constexpr std::string_view caseName = "approvalTest";
    ChatDesignation thread;
    Uuid reservationID;
    friend bool operator==(const ApprovalTest&, const ApprovalTest&) = default;
};
BOOST_DESCRIBE_STRUCT(ApprovalTest, (), (thread, reservationID))

// Verify the Run prompt that is waiting now.
struct QualifyCurrentDesktopApproval {
    static constexpr std::string_view caseName = "qualifyCurrentDesktopApproval";
    friend bool operator==(const QualifyCurrentDesktopApproval&,
                           const QualifyCurrentDesktopApproval&) = default;
};
BOOST_DESCRIBE_STRUCT(QualifyCurrentDesktopApproval, (), ())

} // namespace cursorCommand

using CursorCommand = std::variant<
    cursorCommand::Discover, cursorCommand::InspectDesktopCreation,
    cursorCommand::InspectDesktopCreationEnvironment, cursorCommand::SelectDesktopCreationLocalEnvironment,
    cursorCommand::InspectDesktopCreationRepositories, cursorCommand::CreateDesktop,
    cursorCommand::ReviewDesktopCreationNotPressed, cursorCommand::RefreshUsage, cursorCommand::Configure,
    cursorCommand::Send, cursorCommand::Schedule, cursorCommand::Cancel, cursorCommand::Expedite,
    cursorCommand::BindAccount, cursorCommand::QualifyUsage, cursorCommand::Qualification,
    cursorCommand::PermissionQualification, cursorCommand::QualifyDesktopApproval,
    cursorCommand::ApprovalTest, cursorCommand::QualifyCurrentDesktopApproval>;

} // namespace corvane
