#include "app/presentation/DashboardPresentation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane {
namespace {

// Whether the text, lower-cased, is `lowered`. ASCII letters lower-case one by one, whatever
// follows them, so the text is compared in place up to its first other character: a difference
// before it settles the answer; only text that has one is lower-cased in full. The dashboard
// names every continuation message this way on each render, mostly against keys that differ
// early.
bool lowercasedEquals(std::string_view text, std::string_view lowered) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (static_cast<unsigned char>(c) >= 0x80)
            return text::lowercased(text) == lowered;
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (index == lowered.size() || lower != lowered[index])
            return false;
    }
    return text.size() == lowered.size();
}

} // namespace

std::string DashboardPresentation::chatName(std::string_view key, std::span<const CodexThreadState> chats,
                                            std::span<const WorkTarget> targets) {
    const std::string wanted = text::lowercased(key);
    // The first chat with the key ends the search among chats, named or not.
    const auto chat = std::ranges::find_if(
        chats, [&](const CodexThreadState& each) { return lowercasedEquals(each.id.key(), wanted); });
    if (chat != chats.end() && chat->name)
        return *chat->name;
    const auto target = std::ranges::find_if(
        targets, [&](const WorkTarget& each) { return lowercasedEquals(each.thread.key(), wanted); });
    if (target != targets.end() && target->name)
        return *target->name;
    return CursorTargetReference::parse(key).has_value() ? "Untitled Cursor chat" : "Untitled Codex chat";
}

} // namespace corvane
