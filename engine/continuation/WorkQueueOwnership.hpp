#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "engine/continuation/AttachedWorkQueue.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/RaisedFlag.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

// What the attached work queue owns, as the continuation engine last heard it: the chats it
// drives and the failures its tasks continue, and whether a queue command is changing them. The
// engine leaves those chats and failures to the queue. Without a queue it owns nothing.
class WorkQueueOwnership {
public:
    // Starts from what the queue owned when it was built; `queue` may be null.
    WorkQueueOwnership(ContinuationEngineState& state, const AttachedWorkQueue* queue);
    WorkQueueOwnership(const WorkQueueOwnership&) = delete;
    WorkQueueOwnership& operator=(const WorkQueueOwnership&) = delete;

    bool ownsThread(const ConversationRef& thread) const;
    // Whether a queue task already continues the conversation's failure.
    bool continuesFailure(const CodexThreadState& conversation) const;
    // Whether a queue command is under way, so that what the queue owns may be changing.
    bool changing() const { return changing_; }
    // Marks a queue command under way for the life of the flag returned.
    [[nodiscard]] RaisedFlag commandUnderWay() { return RaisedFlag(changing_); }

    // Reads again what the queue owns now.
    asio::awaitable<void> refresh(AttachedWorkQueue& queue);
    // Cancels the unsent actions of the conversations the queue owns.
    void cancelEnrolled();

private:
    ContinuationEngineState& state_;
    std::unordered_set<ConversationRef> ownedThreads_; // in their equivalence forms
    std::vector<WorkRecoverySource> recoverySources_;
    bool changing_ = false;
};

} // namespace corvane
