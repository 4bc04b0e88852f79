#pragma once

// A task of a long work-queue backlog, as the work-queue benchmarks fill their queues with.

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/WorkItem.hpp"
#include "platform/RandomIdSource.hpp"

#include <string>

namespace corvane::bench {

// The `number`th task: its own chat, 400 characters of instructions, one criterion and one
// command check, waiting.
inline WorkItem backlogTask(int number) {
    WorkItem item{.id = platform::randomUuid(),
                  .title = "Task " + std::to_string(number),
                  .instructions = std::string(400, 'i'),
                  .thread = ConversationRef::fromKey("019a6f00-0000-7000-8000-" +
                                                     std::to_string(100000000000 + number)),
                  .acceptanceCriteria = {"Every failure names its file"},
                  .checks = {WorkCheck{platform::randomUuid(), "Unit tests", WorkCheck::Kind::command}}};
    item.state = WorkState::waiting;
    return item;
}

} // namespace corvane::bench
