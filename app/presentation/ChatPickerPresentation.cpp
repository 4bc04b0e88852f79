/*
 * Turns candidate chats into picker entries in two passes. The first drops the chats that cannot
 * take new work, labels the rest and counts equal labels; the second uses the finished counts to
 * mark and disable the entries that share one.
 */
#include "app/presentation/ChatPickerPresentation.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/text/PathComponent.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <map>

namespace corvane {

std::string ChatPickerPresentation::Entry::text() const {
    return ambiguous ? label + std::string(ambiguousSuffix) : label;
}

std::string_view ChatPickerPresentation::productName(const CodexThreadState& chat) {
    if (chat.product)
        return corvane::label(*chat.product);
    if (chat.identity && chat.identity->provider == AgentProvider::cursor)
        return "Cursor";
    return "Codex";
}

std::string ChatPickerPresentation::label(const CodexThreadState& chat) {
    const std::string product(productName(chat));
    std::string name = chat.name ? text::trimmed(*chat.name) : std::string();
    // Tested after trimming, so a name of blanks alone also becomes the untitled form.
    if (name.empty())
        name = "Untitled " + product + " chat";
    const std::string workspace = chat.workspace ? text::lastPathComponent(*chat.workspace) : "No workspace";
    return name + " · " + product + " · " + workspace;
}

ChatPickerPresentation ChatPickerPresentation::make(std::span<const CodexThreadState> chats,
                                                    const std::set<ConversationRef>& reserved,
                                                    bool idleOnly) {
    ChatPickerPresentation presentation;
    // Labels compared under canonical equivalence, letter case kept.
    std::map<std::string, int, std::less<>> labelCounts;
    for (const CodexThreadState& chat : chats) {
        // An unset flag counts in the chat's favour: not archived, and available.
        if (chat.archived.value_or(false) || !chat.availableForNewWork.value_or(true))
            continue;
        // The id is the key text the interface hands back when the chat is chosen.
        Entry entry{.id = chat.id.key(), .label = label(chat)};
        // Only chats that passed the filter are counted, so an archived namesake makes no entry
        // ambiguous.
        ++labelCounts[text::canonicalKey(entry.label)];
        const bool busy = idleOnly && chat.phase == "running" && !reserved.contains(chat.id);
        entry.disabled = !chat.known || busy;
        presentation.entries.push_back(std::move(entry));
    }
    // The counts are final only once every chat has been labelled. Two chats labelled "Fix · Codex
    // · app" both read 2 here and are both disabled; marking them in the first loop would miss the
    // earlier one.
    for (Entry& entry : presentation.entries) {
        entry.ambiguous = labelCounts[text::canonicalKey(entry.label)] > 1;
        entry.disabled = entry.disabled || entry.ambiguous;
    }
    return presentation;
}

bool ChatPickerPresentation::showsAmbiguityNote() const {
    return !single() && std::ranges::any_of(entries, &Entry::ambiguous);
}

} // namespace corvane
