#pragma once

#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Dispatch to one exact Cursor desktop chat: the preflight that tells whether the chat and its
// composer can take a message, and the delivery that types the message in one write, reads it
// back, proves the target twice more and presses the one Send control. Nothing before the press
// clears or edits what was typed.
class CursorDesktopDelivery {
public:
    static constexpr double shortWaitSeconds = 0.05;

    CursorDesktopDelivery(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                          const CursorDesktopDiagnostics& diagnostics, const CursorTargetResolver& targets);

    // Whether the target's chat and composer can take a desktop message now. Never fails.
    AgentCapability preflight(const AgentTargetIdentity& target) const;
    // Types the text into the target's empty composer in one write, reads it back, proves the
    // target twice more and presses the one Send control. Every failure before the press leaves
    // the composer as it is; only an inconclusive press fails as rejected.
    boost::asio::awaitable<void> deliver(AgentTargetIdentity target, std::string text,
                                         std::optional<Date> usageDeadline) const;
    // What sits in the target's composer, as "; staged draft: ..." for a held preflight, or empty.
    std::string stagedDraftDiagnostic(const AgentTargetIdentity& target) const;
    // The bounded qualification message of a dispatch: its marker line, a line feed, the prompt.
    static std::string dispatchText(const Uuid& dispatchID);

    // 50 ms on the continuous clock; fails only when cancelled.
    boost::asio::awaitable<void> shortWait() const;
    double uptimeSeconds() const;

private:
    // The re-check before Send at `stage` ("after text entry", "before Send").
    void preSendCheck(const AgentTargetIdentity& target, const CursorTargetResolver::Target& resolved,
                      std::string_view text, const std::optional<Date>& usageDeadline,
                      std::string_view stage) const;

    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorDesktopDiagnostics& diagnostics_;
    const CursorTargetResolver& targets_;
};

} // namespace corvane
