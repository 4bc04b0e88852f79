/*
 * Works out the recovery and pause switches, choosing the recovery switch by the kind of
 * conversation.
 */
#include "domain/work/ContinuationConfiguration.hpp"

#include "domain/agent/ConversationRef.hpp"

namespace corvane {

bool ContinuationConfiguration::recoveryEnabled(const ConversationRef& thread) const {
    // The visit names each kind of reference, and an absent Cursor setting reads as off.
    return thread.visit([&](const CodexConversationReference&) { return enabled; },
                        [&](const ScopedCodexThread&) { return enabled; },
                        [&](const CursorTargetReference&) { return cursorRecoveryEnabled.value_or(false); },
                        [](const NativeSessionReference&) { return false; });
}

bool ContinuationConfiguration::recoveryEnabled(std::string_view thread) const {
    const std::optional<ConversationRef> reference = ConversationRef::parse(thread);
    // A key that parses follows its own kind's rule, so a native session key gives false even
    // while `enabled` is true.
    return reference ? recoveryEnabled(*reference) : enabled;
}

bool ContinuationConfiguration::anyRecoveryEnabled() const {
    return enabled || cursorRecoveryEnabled.value_or(false);
}

bool ContinuationConfiguration::pausedOrStopped() const {
    return paused || stopped;
}

} // namespace corvane
