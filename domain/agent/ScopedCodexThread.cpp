/*
 * Builds account-scoped Codex chats with lower-case ids, so spellings that differ only in letter
 * case give the same nativeID, and reads keys back through ConversationRef.
 */
#include "domain/agent/ScopedCodexThread.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Text.hpp"

namespace corvane {
ScopedCodexThread ScopedCodexThread::make(const Uuid& accountID, const Uuid& conversationID) {
    return ScopedCodexThread{accountID, conversationID.lowercaseText()};
}

ScopedCodexThread ScopedCodexThread::make(const Uuid& accountID,
                                          const CodexConversationReference& conversation) {
    return ScopedCodexThread{accountID, text::lowercased(conversation.id)};
}

std::optional<ScopedCodexThread> ScopedCodexThread::parse(std::string_view text) {
    const std::optional<ConversationRef> reference = ConversationRef::parse(text);
    // None arises in two ways: the text does not parse, or it names another form of reference.
    return reference ? reference->scopedCodexConversation() : std::nullopt;
}

} // namespace corvane
