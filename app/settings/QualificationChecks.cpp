/*
 * Picks rows out of the worker snapshot and the chat list, and words the texts shown with them.
 * The list functions return copies in the order of their source. A missing snapshot gives an empty
 * list, so callers need no case of their own for it.
 */
#include "app/settings/QualificationChecks.hpp"

#include "app/presentation/DashboardPresentation.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"

#include <algorithm>

namespace corvane {

std::vector<CodexThreadState> QualificationChecks::candidates(std::span<const CodexThreadState> chats) {
    std::vector<CodexThreadState> offered;
    for (const CodexThreadState& chat : chats) {
        const bool scoped = chat.id.isScopedCodexConversation();
        // An absent product counts as Codex, so a conversation id and an account context are then
        // enough; any other product rules the chat out unless its key is scoped.
        const bool codexChat = chat.id.codexConversationID().has_value() && chat.accountContextID &&
                               (!chat.product || *chat.product == AgentProduct::codex);
        if (scoped || codexChat)
            offered.push_back(chat);
    }
    return offered;
}

std::vector<NativeQualificationHold>
QualificationChecks::stoppedChecks(const std::optional<WorkerSnapshot>& snapshot) {
    // Either level may be empty: no snapshot at all, or a snapshot that carries no list of holds.
    if (!snapshot || !snapshot->nativeQualificationHolds)
        return {};
    return *snapshot->nativeQualificationHolds;
}

std::vector<ContinuationAction>
QualificationChecks::stoppedTurns(const std::optional<WorkerSnapshot>& snapshot) {
    if (!snapshot)
        return {};
    std::vector<ContinuationAction> turns;
    std::ranges::copy_if(snapshot->actions, std::back_inserter(turns), [](const ContinuationAction& action) {
        // A turn still being dispatched has not reached the chat yet.
        return continuation::isPossibleContinuation(action) && action.state != ContinuationState::dispatching;
    });
    return turns;
}

std::string QualificationChecks::stoppedTurnLabel(const ContinuationAction& action) {
    return action.name.value_or("Earlier turn") + " \u00b7 reservation retained";
}

std::string QualificationChecks::boundedCheckMessage(const ChatDesignation& thread,
                                                     std::span<const CodexThreadState> chats) {
    return "Exact chat: " + DashboardPresentation::chatName(thread.storedThread(), chats, {}) +
           ". One echo-only turn, no tools or project changes. Fresh usage and native safety checks still "
           "apply.";
}

bool QualificationChecks::registrationReady(std::string_view dataRoot, std::string_view executable) {
    // Only the first character is tested: "/data" passes, "" and "~/data" do not, and no path is
    // looked up on disk.
    return dataRoot.starts_with('/') && executable.starts_with('/');
}

} // namespace corvane
