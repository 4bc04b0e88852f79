#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The one stored form of a conversation key, so that two spellings of one conversation are
// recorded, owned and looked up alike. A native session reference keeps its case-sensitive
// product and surface names and is reprinted with its UUIDs in lower case; every other key (a
// Codex conversation id, a scoped Codex key, a Cursor target key) is lower-cased whole. A
// reference is recognised only in its exact spelling: lower-casing it whole would turn
// "claudeCode" into a product name that no longer parses, and the key would then be taken for
// a Codex conversation.
std::string canonicalConversationKey(std::string_view key);

} // namespace corvane
