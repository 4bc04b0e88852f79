#include "domain/work/OwnedThreadKeys.hpp"

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Uuid.hpp"

#include <optional>

namespace corvane {
namespace {

// Whether the target is a Codex desktop chat of this Codex home with an account context.
bool isScopableDesktopChat(const WorkTarget& target, std::string_view codexHome) {
    if (target.identity && target.identity->provider != AgentProvider::codex)
        return false;
    if (target.product && *target.product != AgentProduct::codex)
        return false;
    return target.executionSurface() == AgentExecutionSurface::desktop && target.codexHome == codexHome &&
           target.accountContextID.has_value();
}

// The other spelling of a scopable target's chat: the bare id of a key scoped to the target's own
// account, or the scoped key of a bare chat id.
std::optional<ConversationRef> otherSpelling(const WorkTarget& target) {
    if (const auto scoped = target.thread.scopedCodexConversation())
        return scoped->accountID == *target.accountContextID ? target.thread.unscopedCodexConversation()
                                                             : std::nullopt;
    if (const std::optional<Uuid> id = target.thread.codexConversationID())
        return ConversationRef(ScopedCodexThread::make(*target.accountContextID, *id));
    return std::nullopt;
}

} // namespace

std::unordered_set<ConversationRef> ownedThreadKeys(const WorkQueueSnapshot& snapshot,
                                                    std::string_view codexHome) {
    std::unordered_set<ConversationRef> owned = snapshot.ownedThreads();
    for (const WorkTarget& target : snapshot.targets) {
        if (!isScopableDesktopChat(target, codexHome))
            continue;
        if (std::optional<ConversationRef> other = otherSpelling(target))
            owned.insert(other->equivalenceForm());
    }
    return owned;
}

} // namespace corvane
