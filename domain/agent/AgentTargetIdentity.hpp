#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/PathCanonicaliser.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One agent conversation the system may drive, pinned down completely. A decoded identity keeps
// its fields exactly as stored; `make` is how new identities are built.
struct AgentTargetIdentity {
    AgentProvider provider{};
    AgentExecutionSurface surface{};
    std::string accountID;      // the agent's own account id, case kept
    std::string conversationID; // the conversation's id inside the agent
    std::uint32_t owner = 0;    // user id of the local account that owns the conversation
    std::string workspace;      // may be empty when unknown
    std::string dataRoot;       // the agent's data folder
    std::string executable;     // the agent executable serving the conversation

    // A new identity: the conversation id lower-cased, the three paths made canonical, which is
    // the form that identities, and every other user of workspace and executable paths, compare.
    static AgentTargetIdentity make(AgentProvider provider, AgentExecutionSurface surface,
                                    std::string accountID, std::string_view conversationID,
                                    std::uint32_t owner, std::string_view workspace,
                                    std::string_view dataRoot, std::string_view executable,
                                    const PathCanonicaliser& canonical);

    // The conversation's key, the thread id under which it travels through commands, snapshots
    // and records: a Codex conversation's id as stored, or for Cursor
    // "cursor:<surface>:<scope>:<conversation>", where the scope is the lower-case hexadecimal
    // UTF-8 bytes of owner, NUL, account id, NUL, data root. Workspace and executable do not
    // enter it.
    std::string key() const;
    // The Cursor chat the key of any identity but a Codex one names, built from the fields; the
    // same chat as the key's, byte for byte.
    CursorTargetReference cursorTarget() const;
    // The conversation the key names; nothing when the key is no conversation key (an empty Codex
    // id, or a Cursor conversation id that is no UUID).
    std::optional<ConversationRef> conversation() const;

    friend bool operator==(const AgentTargetIdentity&, const AgentTargetIdentity&) = default;
};
BOOST_DESCRIBE_STRUCT(AgentTargetIdentity, (),
                      (provider, surface, accountID, conversationID, owner, workspace, dataRoot, executable))

} // namespace corvane

template <>
struct std::hash<corvane::AgentTargetIdentity> : corvane::RecordHash<corvane::AgentTargetIdentity> {};
