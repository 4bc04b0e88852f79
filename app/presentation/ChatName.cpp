/*
 * Finds the name to show for a conversation by trying the known chats, then the work targets, then
 * a fixed fallback that depends on the kind of reference.
 */
#include "app/presentation/DashboardPresentation.hpp"
#include "domain/agent/ConversationRef.hpp"

#include <algorithm>

namespace corvane {

std::string DashboardPresentation::chatName(const ConversationRef& thread,
                                            std::span<const CodexThreadState> chats,
                                            std::span<const WorkTarget> targets) {
    // The first chat with the reference ends the search among chats, named or not.
    const auto chat = std::ranges::find_if(
        chats, [&](const CodexThreadState& each) { return each.id.sharesCanonicalForm(thread); });
    // A matching chat without a name does not end the lookup: the work targets may still hold one.
    // A name that is present but empty is returned as it is.
    if (chat != chats.end() && chat->name)
        return *chat->name;
    const auto target = std::ranges::find_if(
        targets, [&](const WorkTarget& each) { return each.thread.sharesCanonicalForm(thread); });
    if (target != targets.end() && target->name)
        return *target->name;
    return untitledChatName(thread);
}

std::string DashboardPresentation::untitledChatName(const ConversationRef& thread) {
    return thread.isCursorTarget() ? "Untitled Cursor chat" : "Untitled Codex chat";
}

} // namespace corvane
