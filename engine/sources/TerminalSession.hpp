#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// One session of a terminal application, as read through TerminalScripting.
struct TerminalSession {
    std::string id;                 // the terminal's own identifier of the session
    std::string name;               // the session's title
    std::optional<std::string> tty; // the device name, "ttys004"
    std::string contents;           // the visible screen text

    friend bool operator==(const TerminalSession&, const TerminalSession&) = default;
};
BOOST_DESCRIBE_STRUCT(TerminalSession, (), (id, name, tty, contents))

} // namespace corvane

template <>
struct std::hash<corvane::TerminalSession> : corvane::RecordHash<corvane::TerminalSession> {};
