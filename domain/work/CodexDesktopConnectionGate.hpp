#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// Whether the Codex desktop app may be reconnected now. Reconnecting quits and reopens the app,
// so it waits while automation is paused, while managed work holds a reservation, while any
// observed chat may still be working and while a message is about to go out or unconfirmed.
struct CodexDesktopConnectionGate {
    // How far ahead a scheduled message holds the gate.
    static constexpr double imminentSeconds = 30;

    // The reason to wait, the first that applies in the order above; none when the connection may
    // proceed. With no observed chats at all it waits too.
    static std::optional<std::string_view> waitingReason(const std::vector<CodexThreadState>& chats,
                                                         const std::vector<ContinuationAction>& actions,
                                                         bool hasReservations, bool paused, Date now);
};

} // namespace corvane
