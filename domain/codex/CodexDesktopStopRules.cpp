/*
 * Tests by shape alone whether an item is a message that a client submitted: its two ids first,
 * then the size of its content, then each entry.
 */
#include "domain/codex/CodexDesktopStopRules.hpp"

#include "domain/codex/RolloutRecord.hpp"
#include "domain/json/Json.hpp"

#include <algorithm>

namespace corvane {

using rollout::Json;

namespace {

constexpr std::size_t maximumContentEntries = 32;

bool isNonEmptyText(const Json& object, std::string_view key) {
    const std::string* text = rollout::textMember(object, key);
    return text && !text->empty();
}

bool isTextEntry(const Json& entry) {
    if (!entry.is_object() || !rollout::textMemberIs(entry, "type", "text") ||
        !rollout::textMember(entry, "text"))
        return false;
    // The list may be empty, but it has to be there.
    const Json* elements = rollout::member(entry, "text_elements");
    return elements && elements->is_array();
}

} // namespace

bool CodexDesktopStopRules::isClientUserMessage(const Json& item) {
    if (!item.is_object() || !isNonEmptyText(item, "id") || !isNonEmptyText(item, "client_id"))
        return false;
    const Json* content = rollout::member(item, "content");
    // all_of is true for an empty list, so a message without content has to be refused here.
    if (!content || !content->is_array() || content->empty() || content->size() > maximumContentEntries)
        return false;
    return std::ranges::all_of(*content, isTextEntry);
}

} // namespace corvane
