#pragma once

#include "app/automation/CursorCreationPage.hpp"
#include "app/automation/CursorCreationProbe.hpp"
#include "app/automation/CursorDesktopAllowanceRead.hpp"
#include "app/automation/CursorDesktopChatCreator.hpp"
#include "app/automation/CursorDesktopDelivery.hpp"
#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorDesktopUsageRefresh.hpp"
#include "app/automation/CursorDesktopWindows.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorLocalSetup.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace asio = boost::asio;

namespace platform {
class Accessibility;
class Workspace;
} // namespace platform

// The one object through which the application drives Cursor's desktop app. Main thread only; it
// keeps no timers and persists nothing. The driver keeps the state; its parts take the steps over
// it, each for one concern: element reads, windows and activity, diagnostics, targeting, delivery,
// the allowance read, the usage refresh, chat creation and the creation page with its local setup.
//
// Failures the driver raises itself are CodexQueueError: couldNotRun with the reason for a step
// held or refused before any irreversible press, rejected only for a press whose outcome is not
// known. Failures of the services it calls pass on unchanged.
class CursorDesktopDriver {
public:
    // Starts suspended, with no admission and generation 0. `main` is the main thread's executor,
    // `pool` the shared background one; `installation` is where Cursor lives (CursorLocations).
    CursorDesktopDriver(asio::any_io_executor main, asio::any_io_executor pool,
                        CursorDesktopPlatform platform, CursorDesktopDriverState::RecordedDraft recordedDraft,
                        CursorInstallation installation);
    CursorDesktopDriver(const CursorDesktopDriver&) = delete;
    CursorDesktopDriver& operator=(const CursorDesktopDriver&) = delete;

    // The Cursor runtime's pause: while suspended nothing presses or types; suspending also
    // empties the model admission and starts a new suspension generation.
    void setSuspended(bool suspended);
    std::uint64_t suspensionGeneration() const { return state_.suspensionGeneration; }

    // Makes Cursor fetch a new included-usage snapshot through its own Settings and waits until
    // one observed at most 1 s before the Settings press is stored; `manual` for the user's
    // explicit check, which may bring Cursor's one window forward itself.
    asio::awaitable<void> refreshIncludedUsage(CursorAccount account, CursorUsageQualification qualification,
                                               bool manual);
    // The included allowance behind the target's chat, given out only when the chat is proved, before
    // and after the reading, to be Cursor's selected local chat with one empty composer on the
    // account's model route; records that proof as the model admission. Clears the admission first.
    WorkAllowance readIncludedUsage(const CursorAccount& account, const AgentTargetIdentity& target,
                                    const CursorUsageQualification& qualification);
    // Whether the target's chat and composer can take a desktop message now. Never fails.
    AgentCapability preflight(const AgentTargetIdentity& target) const;
    // Types the text into the target's empty composer, proves the target and presses Send once.
    asio::awaitable<void> deliver(AgentTargetIdentity target, std::string text,
                                  std::optional<Date> usageDeadline);
    // Opens one new local chat next to the preparation's source with a single press of Cursor's
    // "New Chat" control; `pressed` is set immediately before the press (CursorDesktopChatCreator).
    asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation preparation,
                                                    std::uint64_t generation, std::shared_ptr<bool> pressed);
    // What Cursor's chat-creation page exposes around the identity's chat, or the one explicit
    // local setup step on it (CursorCreationProbe).
    asio::awaitable<AgentCapability>
    inspectCreation(AgentTargetIdentity identity, bool reserved,
                    std::optional<CursorDesktopCreation::SetupAction> action);

    // Asks for Accessibility trust with the system's prompt, and when trusted asks every running
    // Cursor to expose its whole tree. Reports nothing.
    static void enableAccessibility(platform::Accessibility& accessibility, platform::Workspace& workspace);

    // The state the parts share, for the runtime's tests and the parts' own.
    CursorDesktopDriverState& state() { return state_; }
    const CursorDesktopDriverState& state() const { return state_; }
    const asio::any_io_executor& mainExecutor() const { return main_; }

private:
    asio::any_io_executor main_;
    CursorDesktopDriverState state_;
    CursorElementReader elements_;
    CursorDesktopWindows windows_;
    CursorDesktopDiagnostics diagnostics_;
    CursorTargetResolver targets_;
    CursorDesktopDelivery delivery_;
    CursorDesktopAllowanceRead allowance_;
    CursorDesktopUsageRefresh usageRefresh_;
    CursorDesktopChatCreator creator_;
    CursorCreationPage page_;
    CursorLocalSetup localSetup_;
    CursorCreationProbe creationProbe_;
};

} // namespace corvane
