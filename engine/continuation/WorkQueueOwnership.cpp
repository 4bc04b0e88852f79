/*
 * Keeps a local copy of the chats and failures the work queue holds, so that ownership questions
 * need no call to the queue. The copy is filled at construction and replaced by refresh, and
 * cancelEnrolled sees newly enrolled chats only after a refresh.
 */
#include "engine/continuation/WorkQueueOwnership.hpp"

#include "engine/continuation/ContinuationReasons.hpp"

#include <algorithm>

namespace corvane {

WorkQueueOwnership::WorkQueueOwnership(ContinuationEngineState& state, const AttachedWorkQueue* queue)
    : state_(state) {
    if (queue) {
        ownedThreads_ = queue->initialOwnedThreads();
        recoverySources_ = queue->initialRecoverySources();
    }
}

bool WorkQueueOwnership::ownsThread(const ConversationRef& thread) const {
    return ownedThreads_.contains(thread.equivalenceForm());
}

bool WorkQueueOwnership::continuesFailure(const CodexThreadState& conversation) const {
    return std::ranges::any_of(
        recoverySources_, [&](const WorkRecoverySource& source) { return source.matches(conversation); });
}

asio::awaitable<void> WorkQueueOwnership::refresh(AttachedWorkQueue& queue) {
    // Each read can suspend, so new threads may briefly stand beside old recovery sources; a queue
    // command keeps its changing flag raised across this.
    ownedThreads_ = co_await queue.ownedThreads();
    recoverySources_ = co_await queue.recoverySources();
}

void WorkQueueOwnership::cancelEnrolled() {
    if (ownedThreads_.empty())
        return;
    const auto enrolled = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && ownsThread(action.thread);
    };
    ContinuationStore& store = state_.store();
    for (const ContinuationAction& action : store.actionsWhere(enrolled))
        store.update(action, ContinuationState::cancelled, std::string(continuation::enrolledInQueue));
}

} // namespace corvane
