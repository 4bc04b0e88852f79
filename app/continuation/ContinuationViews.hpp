#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// What the dashboard shows of the continuation monitor, derived afresh from the coordinator's
// published state on every read. Pure functions; nothing is cached.
struct ContinuationViews {
    // The actions not sent yet, earliest due first; equal due dates keep the snapshot's order.
    static std::vector<ContinuationAction> pendingActions(const std::optional<WorkerSnapshot>& snapshot);
    // The first `limit` of the actions not sent yet, in the order of pendingActions, and how many
    // more there are. Only the listed actions are copied and ordered.
    struct PendingHead {
        std::vector<ContinuationAction> listed;
        std::size_t more = 0;
        friend bool operator==(const PendingHead&, const PendingHead&) = default;
    };
    static PendingHead soonestPending(std::span<const ContinuationAction> actions, std::size_t limit);
    // A message handed over whose turn has not yet been seen: dispatching or queued, and submitted.
    static bool isAwaitingTurn(const ContinuationAction& action);
    // When the first of the actions not sent yet is due, without listing them; none while nothing
    // waits.
    static std::optional<Date> nextResume(const std::vector<ContinuationAction>& actions);
    // The other actions, in the snapshot's order.
    static std::vector<ContinuationAction> dispatchedActions(const std::optional<WorkerSnapshot>& snapshot);
    // The Codex conversations and then the Cursor chats, each id once (the first seen wins),
    // ordered by name as a file browser lists names (by id where a chat has no name); equal
    // names keep that order.
    static std::vector<CodexThreadState> chats(const std::optional<WorkerSnapshot>& snapshot);
    // The chats of chats() whose id is one of the threads, compared without case (by canonical
    // form), in the same order: what naming those threads needs, found in one pass and ordering
    // only the chats found.
    static std::vector<CodexThreadState> chatsWithKeys(const std::optional<WorkerSnapshot>& snapshot,
                                                       std::span<const ConversationRef> threads);
    // One line on the monitor: "Paused", "Automatic resumes are off", "Finding desktop chats…",
    // "Watching N desktop chats", or the issue when the worker is not reached.
    static std::string statusLine(const std::optional<WorkerSnapshot>& snapshot, bool connected,
                                  const std::optional<std::string>& monitorIssue);
};

} // namespace corvane
