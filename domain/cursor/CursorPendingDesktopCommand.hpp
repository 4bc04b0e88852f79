#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorDesktopRequestKind.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// A request from Cursor's permission hook that the system verified and that now waits for its
// card to appear in Cursor's window. A new request has no kind, which means a shell command;
// builders of edit requests set `kind` to edit.
struct CursorPendingDesktopCommand {
    Uuid requestID;
    AgentTargetIdentity
        identity;             // the desktop conversation that asked; the matcher compares its conversationID
    std::string generationID; // the turn of that conversation
    std::optional<std::string> toolUseID;
    std::string command; // the shell command as reported, or the absolute path an edit writes
    std::string cwd;
    std::string cursorVersion;
    Date receivedAt; // of several ready cards the earliest-received request goes first
    std::optional<CursorDesktopRequestKind> kind{};

    CursorDesktopRequestKind requestKind() const { return kind.value_or(CursorDesktopRequestKind::shell); }

    // The command digest of `command` (CursorDesktopApprovalMatcher::digest), which records keep
    // in place of the command itself.
    std::string commandDigest() const;

    friend bool operator==(const CursorPendingDesktopCommand&, const CursorPendingDesktopCommand&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorPendingDesktopCommand, (),
                      (requestID, identity, generationID, toolUseID, command, cwd, cursorVersion, receivedAt,
                       kind))

} // namespace corvane

template <>
struct std::hash<corvane::CursorPendingDesktopCommand>
    : corvane::RecordHash<corvane::CursorPendingDesktopCommand> {};
