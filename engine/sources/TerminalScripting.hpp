#pragma once

#include "domain/approval/KeySequence.hpp"
#include "engine/sources/TerminalScriptingError.hpp"
#include "engine/sources/TerminalSession.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// A terminal application that can be read and typed into (iTerm2 through its scripting
// interface). The calls that fail throw TerminalScriptingError.
class TerminalScripting {
public:
    virtual ~TerminalScripting() = default;

    // The application's display name, "iTerm2".
    virtual std::string terminalName() const = 0;
    // Whether the application can be scripted on this machine at all: not where the scripting host
    // is missing, so that nothing looks for the application in vain.
    virtual bool scriptable() { return true; }
    // Whether the application runs.
    virtual boost::asio::awaitable<bool> isRunning() = 0;
    // Every session open in the application.
    virtual boost::asio::awaitable<std::vector<TerminalSession>> sessions() = 0;
    // Types `keys` into the session, but only while it still exists and its last `tailLines`
    // non-blank lines hold every one of `confirmMarkers`. True when the keys were typed, false
    // when the session or the markers were gone.
    virtual boost::asio::awaitable<bool> send(std::string sessionID, std::vector<std::string> confirmMarkers,
                                              int tailLines, KeySequence keys) = 0;
};

} // namespace corvane
