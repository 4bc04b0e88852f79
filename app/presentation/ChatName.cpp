#include "app/presentation/DashboardPresentation.hpp"
#include "domain/cursor/AgentTargetIdentity.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>

namespace corvane {
namespace {

// Whether the text, lower-cased, is `lowered`. ASCII text (every chat key in practice) lower-cases
// letter by letter, so it is compared in place; only other text is lower-cased in full. The
// dashboard names every continuation message this way on each render.
bool lowercasedEquals(std::string_view text, std::string_view lowered) {
    if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text::lowercased(text) == lowered;
    return std::ranges::equal(text, lowered, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

} // namespace

std::string DashboardPresentation::chatName(std::string_view key, std::span<const CodexThreadState> chats,
                                            std::span<const WorkTarget> targets) {
    const std::string wanted = text::lowercased(key);
    // The first chat with the key ends the search among chats, named or not.
    const auto chat = std::ranges::find_if(
        chats, [&](const CodexThreadState& each) { return lowercasedEquals(each.id, wanted); });
    if (chat != chats.end() && chat->name)
        return *chat->name;
    const auto target = std::ranges::find_if(
        targets, [&](const WorkTarget& each) { return lowercasedEquals(each.thread, wanted); });
    if (target != targets.end() && target->name)
        return *target->name;
    return AgentTargetIdentity::isCursorKey(key) ? "Untitled Cursor chat" : "Untitled Codex chat";
}

} // namespace corvane
