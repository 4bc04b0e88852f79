/*
 * Judges by shape alone whether an item is a user message sent by a client, and brings paths to
 * one comparable text. An item needs non-empty id and client_id texts and 1 to 32 content entries.
 * One entry that is not text fails the whole item.
 */
#include "domain/codex/RolloutRecord.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexDesktopStop.hpp"
#include "platform/files/CanonicalPath.hpp"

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
    // An empty text_elements array passes, and so does an empty text, but an entry without the
    // array fails.
    const Json* elements = rollout::member(entry, "text_elements");
    return elements && elements->is_array();
}

} // namespace

bool CodexDesktopStop::isClientUserMessage(const Json& item) {
    if (!item.is_object() || !isNonEmptyText(item, "id") || !isNonEmptyText(item, "client_id"))
        return false;
    const Json* content = rollout::member(item, "content");
    if (!content || !content->is_array() || content->empty() || content->size() > maximumContentEntries)
        return false;
    return std::ranges::all_of(*content, isTextEntry);
}

std::string CodexDesktopStop::normalisedPath(std::string_view path) {
    return platform::canonicalPath(platform::standardisedPath(std::filesystem::path(path)).string());
}

} // namespace corvane
