#pragma once

#include "domain/work/WorkQueueSnapshot.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane {

// The chat keys a work queue owns, which other automation must leave alone: the snapshot's own
// owned threads, and for each Codex desktop target of `codexHome` with an account context the
// other spelling of its chat, so that the chat is owned whether it is named by its bare id or by
// its account-scoped key. Command-line, Cursor and other homes' targets add nothing beyond their
// own thread. Pure; callable from any executor.
std::unordered_set<std::string> ownedThreadKeys(const WorkQueueSnapshot& snapshot,
                                                std::string_view codexHome);

} // namespace corvane
