#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "domain/work/WorkItem.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <unordered_set>

namespace corvane {

// What the managed chat engine needs of the work queue: its tasks, the request sources they came
// from, the chats it owns, and the adoption of a recovery task. The work queue engine implements
// it; every call runs on the queue's own executor.
class ManagedChatWorkQueue {
public:
    virtual ~ManagedChatWorkQueue() = default;

    // The stored task with this id, or nothing.
    virtual boost::asio::awaitable<std::optional<WorkItem>> item(Uuid id) = 0;
    // Whether any task carries this source key.
    virtual boost::asio::awaitable<bool> hasSource(std::string sourceKey) = 0;
    // The chats the queue owns, its tasks' chats and its enrolled targets, each in its
    // equivalence form (ConversationRef::equivalenceForm).
    virtual boost::asio::awaitable<std::unordered_set<ConversationRef>> ownedThreads() = 0;
    // Adds the task as an automatically managed one with the source key and the checkpoint, or
    // links an existing task of the same id, chat and instructions; refused (invalid) "Managed
    // task identity changed" for an existing task that differs.
    virtual boost::asio::awaitable<void> adopt(WorkItem task, std::string sourceKey,
                                               WorkCheckpoint checkpoint,
                                               ContinuationConfiguration configuration) = 0;
};

} // namespace corvane
