#include "app/presentation/DashboardPresentation.hpp"
#include "domain/cursor/AgentTargetIdentity.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>

namespace corvane {

std::string DashboardPresentation::chatName(std::string_view key, std::span<const CodexThreadState> chats,
                                            std::span<const WorkTarget> targets) {
    const std::string wanted = text::lowercased(key);
    // The first chat with the key ends the search among chats, named or not.
    const auto chat = std::ranges::find_if(
        chats, [&](const CodexThreadState& each) { return text::lowercased(each.id) == wanted; });
    if (chat != chats.end() && chat->name)
        return *chat->name;
    const auto target = std::ranges::find_if(
        targets, [&](const WorkTarget& each) { return text::lowercased(each.thread) == wanted; });
    if (target != targets.end() && target->name)
        return *target->name;
    return AgentTargetIdentity::isCursorKey(key) ? "Untitled Cursor chat" : "Untitled Codex chat";
}

} // namespace corvane
