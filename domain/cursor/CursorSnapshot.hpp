#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorCLIPreparation.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Everything the Cursor side shows about itself: account, versions, chats, continuation actions,
// and one capability per way of working with Cursor, each with its reason for the user. A
// default-made snapshot has every capability unqualified with its default reason, the "Brinlow"
// label, no chats or actions, and nothing else.
struct CursorSnapshot {
    std::optional<AgentCapability> desktopCreation{}; // may a desktop chat be created now
    std::optional<std::vector<CursorDesktopPreparation>> desktopPreparations{};
    std::optional<std::vector<CursorCLIPreparation>> preparations{};
    std::optional<std::string> accountID{}; // the verified account
    std::string accountLabel = "Brinlow";
    std::optional<std::string> subscriptionTier{};
    std::optional<std::string> cliVersion{};
    std::optional<std::string> desktopVersion{};
    std::optional<Date> lastScan{};
    std::vector<CodexThreadState> chats{}; // identified by their Cursor keys
    std::vector<ContinuationAction> actions{};
    AgentCapability desktop{false, "Local desktop delivery needs qualification"};
    std::optional<AgentTargetIdentity> selectedDesktopTarget{};
    std::optional<Date> selectedDesktopVerifiedAt{};
    AgentCapability cli{false, "Managed CLI delivery needs qualification"};
    AgentCapability terminal{false, "Interactive terminal controls need native qualification"};
    AgentCapability usage{false, "Fresh Enterprise included-usage data is unavailable"};
    std::optional<AgentCapability> usageRefresh{};
    AgentCapability hooks{false, "Install Cursor hooks from Settings"};
    AgentCapability approvals{false, "Run a bounded native permission test before automatic approvals"};
    std::optional<AgentCapability> desktopApprovals{}; // desktop prompts on the installed version
    std::optional<AgentCapability> desktopApproval{};  // the desktop approval source's diagnostic line
    std::optional<std::string> issue{};                // what needs the user's attention now
    std::optional<std::string> discoveryIssue{};       // met while reading Cursor's chats
    std::optional<std::int64_t> confirmedMonthlyLimitCents{};

    friend bool operator==(const CursorSnapshot&, const CursorSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorSnapshot, (),
                      (desktopCreation, desktopPreparations, preparations, accountID, accountLabel,
                       subscriptionTier, cliVersion, desktopVersion, lastScan, chats, actions, desktop,
                       selectedDesktopTarget, selectedDesktopVerifiedAt, cli, terminal, usage, usageRefresh,
                       hooks, approvals, desktopApprovals, desktopApproval, issue, discoveryIssue,
                       confirmedMonthlyLimitCents))

namespace json {
// The generic record form, compiled once in CursorSnapshot.cpp.
template <>
struct Codec<CursorSnapshot> {
    static Json encode(const CursorSnapshot& value, const Context& context);
    static CursorSnapshot decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
