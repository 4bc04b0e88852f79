/*
 * Builds a conversation's identity in a comparable form and derives its key from the fields, which
 * conversation then parses back into a typed reference.
 */
#include "domain/agent/AgentTargetIdentity.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Hex.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
AgentTargetIdentity AgentTargetIdentity::make(AgentProvider provider, AgentExecutionSurface surface,
                                              std::string accountID, std::string_view conversationID,
                                              std::uint32_t owner, std::string_view workspace,
                                              std::string_view dataRoot, std::string_view executable,
                                              const PathCanonicaliser& canonical) {
    // The fields are filled by position and most are strings, so two swapped arguments would still
    // compile.
    return AgentTargetIdentity{provider,
                               surface,
                               std::move(accountID),
                               text::lowercased(conversationID),
                               owner,
                               canonical(workspace),
                               canonical(dataRoot),
                               canonical(executable)};
}

std::string AgentTargetIdentity::key() const {
    if (provider == AgentProvider::codex)
        return conversationID;
    return cursorTarget().key();
}

CursorTargetReference AgentTargetIdentity::cursorTarget() const {
    std::string scoped = std::to_string(owner);
    // The NUL keeps the parts apart: without it, owner 50 with account "1a" and owner 501 with
    // account "a" would both begin "501a". It is appended as a char because a "\0" literal would
    // add nothing.
    scoped += '\0';
    scoped += accountID;
    scoped += '\0';
    scoped += dataRoot;
    return CursorTargetReference{surface, text::lowercaseHex(scoped), conversationID};
}

std::optional<ConversationRef> AgentTargetIdentity::conversation() const {
    return ConversationRef::parse(key());
}

} // namespace corvane
