#pragma once

// The worker's snapshot with many pending resumes, as the dashboard and the tray receive it.

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "platform/RandomIdSource.hpp"

#include <string>

namespace corvane::bench {

// `count` pending actions, one per conversation, due over the day after `now`.
inline WorkerSnapshot pendingSnapshot(int count, Date now) {
    WorkerSnapshot snapshot;
    for (int n = 0; n < count; ++n) {
        snapshot.actions.push_back(ContinuationAction{
            .id = platform::randomUuid(),
            .thread = ConversationRef::fromKey("0199a1b2-c3d4-7e5f-8a9b-" + std::to_string(100000000000 + n)),
            .name = "Chat " + std::to_string(n),
            .message = "Please go on with the next step.",
            .failureID = std::nullopt,
            .due = now.advanced(86400 + n),
            .date = now,
            .state = ContinuationState::pending,
            .reason = "Scheduled"});
    }
    return snapshot;
}

} // namespace corvane::bench
