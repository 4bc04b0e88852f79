#include "domain/work/WorkRecoverySource.hpp"

#include "domain/agent/CodexThreadState.hpp"
#include "domain/text/Text.hpp"

#include <cmath>
#include <string_view>

namespace corvane {
namespace {

// Failure ids made for failures carried over from older continuation records: "legacy:" and the
// failure time in whole seconds, so two of them may name one failure at slightly different times.
constexpr std::string_view legacyFailurePrefix = "legacy:";

// The Codex conversation a reference names: the conversation id of a scoped key, or the id itself.
std::optional<Uuid> conversationUuid(const ConversationRef& thread) {
    return thread.visit([](const CodexConversationReference& id) { return Uuid::parse(id.id); },
                        [](const ScopedCodexThread& scoped) { return Uuid::parse(scoped.nativeID); },
                        [](const CursorTargetReference&) { return std::optional<Uuid>(); },
                        [](const NativeSessionReference&) { return std::optional<Uuid>(); });
}

bool sameConversation(const WorkRecoverySource& source, const CodexThreadState& conversation) {
    if (source.thread.isEquivalent(conversation.id))
        return true;
    if (!source.accountContextID)
        return false;
    const auto sourceConversation = conversationUuid(source.thread);
    return sourceConversation && sourceConversation == conversationUuid(conversation.id);
}

bool sameFailure(const WorkRecoverySource& source, const CodexThreadState& conversation) {
    const std::string& failureID = *conversation.failureID;
    if (text::canonicallyEqual(source.failureID, failureID))
        return true;
    const bool legacy =
        source.failureID.starts_with(legacyFailurePrefix) || failureID.starts_with(legacyFailurePrefix);
    return legacy && source.failedAt && conversation.failedAt &&
           std::abs(source.failedAt->secondsSince(*conversation.failedAt)) < 1;
}

} // namespace

bool WorkRecoverySource::matches(const CodexThreadState& conversation) const {
    if (!conversation.failureID)
        return false;
    if (accountContextID && conversation.accountContextID != accountContextID)
        return false;
    return sameConversation(*this, conversation) && sameFailure(*this, conversation);
}

} // namespace corvane
