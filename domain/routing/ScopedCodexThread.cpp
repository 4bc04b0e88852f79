/*
 * Writes the key text of a Codex chat within an account and leaves reading it back to
 * ConversationRef, which decides what text is accepted.
 */
#include "domain/routing/ScopedCodexThread.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Text.hpp"

namespace corvane {
namespace {
constexpr std::string_view keyPrefix = "codex-context";
} // namespace

ScopedCodexThread ScopedCodexThread::make(const Uuid& accountID, std::string_view nativeID) {
    return ScopedCodexThread{accountID, text::lowercased(nativeID)};
}

std::string ScopedCodexThread::key() const {
    std::string key(keyPrefix);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    // Lower-cased again, since the struct can be filled directly without going through make.
    key += text::lowercased(nativeID);
    return key;
}

std::optional<ScopedCodexThread> ScopedCodexThread::parse(std::string_view text) {
    return ConversationRef::parse(text).scopedCodexConversation();
}

} // namespace corvane
