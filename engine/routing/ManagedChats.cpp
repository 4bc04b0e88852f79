/*
 * Looks up, updates and judges managed chat records in a routing snapshot. The snapshot is never
 * changed: withManagedChat hands back a whole new list for the caller to store. A missing list is
 * treated as one without records.
 */
#include "engine/routing/ManagedChats.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/StoredRecords.hpp"

#include <algorithm>

namespace corvane {

std::optional<ManagedChatRecord> managedRecord(const RoutingSnapshot& state, const ConversationRef& thread,
                                               const Uuid& projectID) {
    if (!state.managedChats)
        return std::nullopt;
    const auto found = std::ranges::find_if(*state.managedChats, [&](const ManagedChatRecord& record) {
        return record.thread == thread && record.projectID == projectID;
    });
    return found == state.managedChats->end() ? std::nullopt : std::optional(*found);
}

std::optional<std::vector<ManagedChatRecord>> withManagedChat(const RoutingSnapshot& state,
                                                              const ManagedChatRecord& record) {
    // Works on a copy, so a refusal further down leaves the stored list as it was.
    std::vector<ManagedChatRecord> chats = state.managedChats.value_or(std::vector<ManagedChatRecord>{});
    const auto stored = std::ranges::find(chats, record.id, &ManagedChatRecord::id);
    if (stored != chats.end() && *stored == record)
        return std::nullopt;
    if (stored != chats.end())
        *stored = record;
    else
        chats.push_back(record);
    // Checked after the change: replacing a record in a list of 200 passes, while appending to it
    // makes 201 and is refused. An unchanged record has already returned above.
    if (chats.size() > maximumManagedChats)
        throw Refusal::unavailable("Managed chat limit reached; existing records are retained");
    return chats;
}

bool autoManagementEnabled(const RoutingSnapshot& state, const WorkItem& task) {
    if (task.autoManaged != true || !task.projectID || !state.managedChats)
        return false;
    const ProjectRoutingPolicy* project = storedProject(state, *task.projectID);
    if (!project)
        return false;
    // A disabled record never counts, even when the project manages its chats automatically. With
    // that project setting off, the record's own explicit mark is needed.
    return std::ranges::any_of(*state.managedChats, [&](const ManagedChatRecord& record) {
        return record.taskID == task.id && record.enabled &&
               (project->autoManageChats || record.explicitlyManaged == true);
    });
}

} // namespace corvane
