#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// Where the agent that sent a hook event runs. Every field is optional; the hook source picks the
// prompt's surface and label from the terminal fields, and the Cursor side reads the rest.
struct HookContext {
    std::optional<std::string> termProgram;    // TERM_PROGRAM
    std::optional<std::string> iTermSessionID; // ITERM_SESSION_ID after its first colon
    std::optional<std::string> tty;            // the controlling terminal's device name, "ttys004"
    std::optional<std::string> entrypoint;     // CLAUDE_CODE_ENTRYPOINT, or "cursor-desktop"/"cursor-cli"
    std::optional<std::string> cursorRunID; // CORVANE_CURSOR_RUN_ID, set for the Cursor runs Corvane starts
    std::optional<std::int32_t> agentProcessID;   // the agent's process (Cursor events only)
    std::optional<std::string> agentProcessBirth; // the key of that process's CursorProcessIdentity
    std::optional<std::string> agentExecutable;   // the path of that process's executable

    // The context the hook reads from its environment (variable names to values) and the given
    // terminal; the process fields stay absent. A variable set to the empty text gives an empty
    // text, not an absent field.
    static HookContext fromEnvironment(const std::map<std::string, std::string>& environment,
                                       std::optional<std::string> tty);

    friend bool operator==(const HookContext&, const HookContext&) = default;
};
BOOST_DESCRIBE_STRUCT(HookContext, (),
                      (termProgram, iTermSessionID, tty, entrypoint, cursorRunID, agentProcessID,
                       agentProcessBirth, agentExecutable))

} // namespace corvane

template <>
struct std::hash<corvane::HookContext> : corvane::RecordHash<corvane::HookContext> {};
