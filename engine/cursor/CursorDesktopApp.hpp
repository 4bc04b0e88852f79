#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Cursor's desktop app as its automation reaches it: the preflight of a chat, the delivery of a
// turn into it and the creation of an empty chat. Each call runs on its caller's executor, the
// backend's strand; one that needs another executor moves there itself. A backend without one
// has no desktop automation: every chat reads unqualified and nothing is delivered or created.
class CursorDesktopApp {
public:
    // What a backend without desktop automation says of every desktop chat.
    static constexpr std::string_view unavailable = "Cursor desktop automation is unavailable";

    virtual ~CursorDesktopApp() = default;

    // Whether one exact desktop chat can take a turn now; never throws.
    virtual boost::asio::awaitable<AgentCapability> preflight(AgentTargetIdentity chat) = 0;
    // Types the text into the chat and presses Send before the deadline; throws on failure.
    virtual boost::asio::awaitable<void> deliver(AgentTargetIdentity chat, std::string text,
                                                 std::optional<Date> deadline) = 0;
    // Creates the empty chat the reservation describes. CursorDesktopCreationFailure (notPressed)
    // when it failed before Cursor's create control was pressed; any other error leaves the
    // outcome in doubt.
    virtual boost::asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation reservation) = 0;
};

} // namespace corvane
