#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

#include <string_view>
#include <unordered_set>

namespace corvane {

// The chats a work queue owns, which other automation must leave alone, in their equivalence
// form (ConversationRef::equivalenceForm): the snapshot's own owned threads, and for each Codex desktop
// target of `codexHome` with an account context the other spelling of its chat, so that the chat is owned
// whether it is named by its bare id or by its account-scoped key. Command-line, Cursor and other homes'
// targets add nothing beyond their own thread. Pure; callable from any executor.
std::unordered_set<ConversationRef> ownedThreadKeys(const WorkQueueSnapshot& snapshot,
                                                    std::string_view codexHome);

} // namespace corvane
