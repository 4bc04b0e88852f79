#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Date.hpp"
#include "domain/hook/HookContext.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The last thing Cursor's hooks told about one chat: its work state (whose thread is identified
// by the chat's key), the hook context it came with, and when. A new observation has no terminal
// process and no stop-hook version.
struct CursorSessionObservation {
    CodexWorkState state;
    HookContext context;
    Date observedAt;
    std::optional<std::int32_t> terminalProcess{}; // the interactive command-line process running the chat
    std::optional<std::string>
        terminalProcessBirth{};                   // tells that process apart from a later one with its id
    std::optional<std::string> stopHookVersion{}; // Cursor's version at the stop that ended the last turn

    friend bool operator==(const CursorSessionObservation&, const CursorSessionObservation&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorSessionObservation, (),
                      (state, context, observedAt, terminalProcess, terminalProcessBirth, stopHookVersion))

} // namespace corvane
