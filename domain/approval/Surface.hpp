#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// Where a prompt shows and is answered: the unit the user mutes and on which approvals are
// serialised. Two surfaces are the same when case and payload are equal.
namespace surface {

// The longest text naming a surface (a terminal program or device, a session or thread id), in
// characters (grapheme clusters). Sources cut agent-supplied names to it, so that no agent can
// make a prompt grow without bound.
inline constexpr std::size_t maximumTextLength = 256;

// One iTerm2 session, by iTerm2's session id.
struct ITermSession {
    static constexpr std::string_view caseName = "iTermSession";
    std::string id;
    friend bool operator==(const ITermSession&, const ITermSession&) = default;
};
BOOST_DESCRIBE_STRUCT(ITermSession, (), (id))

// A terminal window that is not an addressable iTerm2 session: the terminal program and, when
// known, its controlling terminal device.
struct Terminal {
    static constexpr std::string_view caseName = "terminal";
    std::string program;
    std::optional<std::string> tty;
    friend bool operator==(const Terminal&, const Terminal&) = default;
};
BOOST_DESCRIBE_STRUCT(Terminal, (), (program, tty))

struct ClaudeDesktop {
    static constexpr std::string_view caseName = "claudeDesktop";
    std::string session;
    friend bool operator==(const ClaudeDesktop&, const ClaudeDesktop&) = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeDesktop, (), (session))

struct CodexDesktop {
    static constexpr std::string_view caseName = "codexDesktop";
    std::string thread;
    friend bool operator==(const CodexDesktop&, const CodexDesktop&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexDesktop, (), (thread))

struct CursorDesktop {
    static constexpr std::string_view caseName = "cursorDesktop";
    std::string thread;
    friend bool operator==(const CursorDesktop&, const CursorDesktop&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDesktop, (), (thread))

} // namespace surface

using Surface = std::variant<surface::ITermSession, surface::Terminal, surface::ClaudeDesktop,
                             surface::CodexDesktop, surface::CursorDesktop>;

// The hasher of tables keyed by surface.
using SurfaceHash = RecordHash<Surface>;

} // namespace corvane
