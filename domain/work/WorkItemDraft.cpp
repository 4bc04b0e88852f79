/*
 * Turns a draft into a task, filling absent ids from the id source and leaving fields the draft
 * lacks at WorkItem's defaults.
 */
#include "domain/work/WorkItemDraft.hpp"

namespace corvane {

WorkItem WorkItemDraft::item(IdSource& ids) const {
    // Built before the task, so check ids are drawn first: with two checks and no ids given, the
    // task gets the third id.
    std::vector<WorkCheck> itemChecks;
    itemChecks.reserve(checks.size());
    for (const Check& check : checks) {
        itemChecks.push_back(WorkCheck{
            .id = check.id ? *check.id : ids.next(),
            .name = check.name,
            .kind = check.kind.value_or(WorkCheck::Kind::command),
        });
    }
    return WorkItem{
        .id = id ? *id : ids.next(),
        .title = title,
        .instructions = instructions,
        .thread = ConversationRef::fromStoredText(thread),
        .acceptanceCriteria = acceptanceCriteria,
        .checks = std::move(itemChecks),
        .requiresGUI = requiresGUI.value_or(false),
        .executionSurfaces = executionSurfaces,
        .routing = routing,
        .dispatchBounds = dispatchBounds,
    };
}

} // namespace corvane
