/*
 * Builds the fixed identifiers, scheduled continuations and work items that tests start from. Both
 * builders take their ids from uuid, so a test can name the expected id without reading it back.
 */
#include "tests/domain/work/WorkSamples.hpp"

#include "tests/support/SequentialIdSource.hpp"

#include <utility>

namespace corvane::samples {

Uuid uuid(unsigned n) {
    return testing::numberedUuid(n);
}

// The id is uuid(1) on each call, so a test that lists several actions must assign ids of its own.
ContinuationAction action(std::string thread, Date due) {
    return ContinuationAction{.id = uuid(1),
                              .thread = ConversationRef::fromKey(thread),
                              .name = std::nullopt,
                              .message = "Continue.",
                              .failureID = std::nullopt,
                              .due = due,
                              .date = Date{50},
                              .state = ContinuationState::pending,
                              .reason = "Scheduled"};
}

WorkItem item(unsigned id, std::string thread, WorkState state) {
    // The check's id, uuid(90), is the same in each item made here.
    WorkItem task{.id = uuid(id),
                  .title = "Fix the build",
                  .instructions = "Make it green.",
                  .thread = ConversationRef::fromKey(thread),
                  .acceptanceCriteria = {"Tests pass"},
                  .checks = {WorkCheck{uuid(90), "make test", WorkCheck::Kind::command}},
                  .requiresGUI = false};
    task.state = state;
    return task;
}

} // namespace corvane::samples
