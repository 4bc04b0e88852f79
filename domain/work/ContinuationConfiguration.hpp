#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ConversationRef;

// The settings of the background side that resumes conversations stopped at a usage limit.
// `ContinuationConfiguration{.codexHome = home}` is the first configuration for a Codex home.
// The type checks nothing: the continuation engine keeps `retryMinutes` in 1...1440 and
// `countdownSeconds` in 2...60 when it accepts a configuration.
struct ContinuationConfiguration {
    bool enabled = false; // automatic resuming of conversations other than Cursor chats and native sessions
    bool stopped = false; // background work stopped
    bool paused = false;  // background work paused by the owner
    std::optional<Date> pauseUntil{}; // when a pause ends by itself; absent: no end
    std::int64_t retryMinutes = 30;   // delay before a continuation is due when no reset time is known
    std::string executable{};         // the Codex executable; empty lets the connection setup choose
    std::string codexHome;            // the Codex home whose conversations are watched
    bool keepAwakeOnAC = false;
    bool approvalsEnabled = false;    // carried; nothing reads it
    bool unattendedApprovals = false; // carried; nothing reads it
    bool observeApprovals = true;     // carried; nothing reads it
    std::int64_t countdownSeconds = 5;
    std::optional<bool> cursorRecoveryEnabled{}; // automatic resuming of Cursor chats; absent is off

    // Whether automatic resuming applies to the conversation: never for a native session, per the
    // Cursor switch for a Cursor chat, per `enabled` for a Codex conversation.
    bool recoveryEnabled(const ConversationRef& thread) const;
    // The same for the conversation with this key; a text that is no key counts as `enabled`.
    bool recoveryEnabled(std::string_view thread) const;

    // Whether automatic resuming is on for any kind of conversation.
    bool anyRecoveryEnabled() const;

    // Whether background work is held: paused by the owner or stopped.
    bool pausedOrStopped() const;

    friend bool operator==(const ContinuationConfiguration&, const ContinuationConfiguration&) = default;
};
BOOST_DESCRIBE_STRUCT(ContinuationConfiguration, (),
                      (enabled, stopped, paused, pauseUntil, retryMinutes, executable, codexHome,
                       keepAwakeOnAC, approvalsEnabled, unattendedApprovals, observeApprovals,
                       countdownSeconds, cursorRecoveryEnabled))

} // namespace corvane
