#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"
#include "domain/cursor/CursorSessionObservation.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// How the Cursor execution backend reaches the world outside its own folder. The runtime passes
// the desktop and terminal drivers; the readers it leaves empty get the backend's defaults, which
// read the installation (on the thread pool, never on the backend's strand). An asynchronous
// closure runs on its caller's executor, the backend's strand: one that needs another executor
// moves there itself.
struct CursorBackendClosures {
    using DesktopProbe = std::function<boost::asio::awaitable<AgentCapability>(AgentTargetIdentity)>;
    using DesktopDelivery =
        std::function<boost::asio::awaitable<void>(AgentTargetIdentity, std::string, std::optional<Date>)>;
    using TerminalDelivery =
        std::function<boost::asio::awaitable<void>(CursorSessionObservation, std::string)>;
    using UsageReader =
        std::function<boost::asio::awaitable<WorkAllowance>(CursorAccount, AgentTargetIdentity)>;
    using UsageRefresh = std::function<boost::asio::awaitable<void>(CursorAccount, CursorUsageQualification)>;
    using DesktopUsageReader = std::function<boost::asio::awaitable<WorkAllowance>(
        CursorAccount, AgentTargetIdentity, CursorUsageQualification)>;
    using AccountReader = std::function<boost::asio::awaitable<CursorAccount>()>;
    using AccountUnavailability = std::function<std::optional<std::string>()>;
    using SessionReader = std::function<boost::asio::awaitable<std::vector<CodexWorkState>>(CursorAccount)>;
    using SelectedConversationReader = std::function<boost::asio::awaitable<std::optional<std::string>>()>;
    using CreateCLIChat = std::function<boost::asio::awaitable<std::string>(CursorAccount, std::string)>;
    using CreateDesktopChat =
        std::function<boost::asio::awaitable<AgentTargetIdentity>(CursorDesktopPreparation)>;
    using DesktopConversationIDs = std::function<std::set<std::string>()>;
    using DesktopDraftReader = std::function<bool(const AgentTargetIdentity&)>;

    // The desktop driver's preflight of one exact desktop chat; never throws. Without one every
    // chat reads unqualified, as on a system without Cursor's desktop automation.
    DesktopProbe desktopProbe{};
    // Types the text into the desktop chat and presses Send before the deadline; throws on failure.
    DesktopDelivery desktopDelivery{};
    // Submits the text to the terminal that the observation names; throws when it is gone or changed.
    TerminalDelivery terminalDelivery{};
    UsageReader usageReader{};               // may stay empty
    UsageRefresh usageRefresh{};             // may stay empty
    UsageRefresh manualUsageRefresh{};       // may stay empty
    DesktopUsageReader desktopUsageReader{}; // may stay empty
    // The readers below default to the installation's.
    AccountReader accountReader{};
    // Why the account reader would fail now without trying, asked before each periodic read so
    // that an absent agent tool costs no failed read; nothing when the reader is to be tried.
    // Defaults to the installation's check along with the default account reader, and to
    // "always try" beside an account reader of the caller's.
    AccountUnavailability accountUnavailability{};
    SessionReader sessionReader{};
    SelectedConversationReader selectedConversationReader{};
    CreateCLIChat createCLIChat{};
    CreateDesktopChat createDesktopChat{}; // may stay empty
    DesktopConversationIDs desktopConversationIDs{};
    DesktopDraftReader desktopDraftReader{};
};

} // namespace corvane
