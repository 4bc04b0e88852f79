#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/ManagedChatRecord.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkItem.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace corvane {

inline constexpr std::size_t maximumManagedChats = 200;

// The first managed chat record of this chat in this project, or nothing.
std::optional<ManagedChatRecord> managedRecord(const RoutingSnapshot& state, const ConversationRef& thread,
                                               const Uuid& projectID);

// The managed chat list with `record` in place of the stored one with its id, or appended;
// nothing when an equal record is already stored. Refuses (Refusal unavailable) with
// "Managed chat limit reached; existing records are retained" a list that would grow beyond
// maximumManagedChats.
std::optional<std::vector<ManagedChatRecord>> withManagedChat(const RoutingSnapshot& state,
                                                              const ManagedChatRecord& record);

// Whether the task is one that automatic management adopted and still manages: marked
// auto-managed, of a stored project, and carried by an enabled managed chat that the project or
// the user's explicit choice puts under management.
bool autoManagementEnabled(const RoutingSnapshot& state, const WorkItem& task);

} // namespace corvane
