#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/work/WorkTimelineEntry.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

// The state of the work queue as one value: the whole backlog in the engine, one page of it in
// a handed-out snapshot. A default-made snapshot is a queue that is off.
struct WorkQueueSnapshot {
    std::int64_t totalItems = 0; // tasks in the whole backlog
    std::int64_t offset = 0;     // backlog position of the first task in `items`
    std::optional<WorkItem> currentTask{};
    WorkQueueConfiguration configuration{};
    std::vector<WorkTarget> targets{};
    std::vector<WorkItem> items{};                  // in backlog order
    std::optional<WorkAllowance> allowance{};       // latest evidence for Codex work
    std::optional<WorkAllowance> cursorAllowance{}; // latest evidence for the Cursor account
    std::optional<std::vector<WorkTimelineEntry>> timeline{};
    std::optional<std::string> issue{};
    std::string status = "Work queue is off";

    // The chats the queue owns and other automation must leave alone: every target's thread, and
    // for each unfinished task its thread, its origin thread and the thread of each run's
    // delivery. Each is in its equivalence form (ConversationRef::equivalenceForm), so look a
    // thread up by its own.
    std::unordered_set<ConversationRef> ownedThreads() const;
    // Whether the chat is one of them, in any spelling of its key that is canonically the same.
    bool ownsThread(const ConversationRef& thread) const;

    // The task the queue is working on: the current task, else the first running, validating or
    // under-review task of `items`; null when there is none. Points into this snapshot.
    const WorkItem* active() const;

    friend bool operator==(const WorkQueueSnapshot&, const WorkQueueSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkQueueSnapshot, (),
                      (totalItems, offset, currentTask, configuration, targets, items, allowance,
                       cursorAllowance, timeline, issue, status))

namespace json {
// The generic record form, compiled once in WorkQueueSnapshot.cpp.
template <>
struct Codec<WorkQueueSnapshot> {
    static Json encode(const WorkQueueSnapshot& value, const Context& context);
    static WorkQueueSnapshot decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
