#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/PathCanonicaliser.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// What decides whether a task may be sent now: the queue and the engine's gates and its view of
// work outside the queue. A view over the engine's state, valid until the engine's next await.
struct DispatchActivity {
    const WorkQueueSnapshot& queue;
    std::int64_t policyUpdates = 0;
    bool reportingAvailable = true;
    const std::unordered_set<Uuid>& automaticTasks;
    const std::vector<CodexThreadState>& externalChats;
    const std::vector<ContinuationAction>& possibleContinuations;
};

namespace dispatchEligibility {

inline constexpr std::string_view outsideChatBusy =
    "Another chat is working here or its status is unavailable; wait for verified desktop status";
inline constexpr std::string_view unconfirmedSend =
    "An earlier send in this workspace still needs confirmation";
inline constexpr std::string_view taskBusy = "Another task is using this workspace or desktop";

} // namespace dispatchEligibility

// Whether the task may be dispatched now: no routing policy change under way, the reporting
// channel up, the queue on and running (or the task among the automatic ones), automation neither
// paused nor stopped, the task queued or waiting, and no other active task on its chat.
bool canDispatch(const DispatchActivity& activity, const Uuid& taskID,
                 const ContinuationConfiguration& configuration);

// Why the target's workspace or the desktop is taken by other work, or nothing when it is free:
// an outside chat that may be working there (or whose workspace is unknown), an unconfirmed
// continuation send there (or of unknown workspace), or another active task that shares the
// workspace or, when this task needs the desktop, needs it too. A workspace reported by a chat
// that is not an absolute path counts as unknown. `canonical` is the platform's canonicalPath.
std::optional<std::string_view> exclusivityIssue(const DispatchActivity& activity, const WorkTarget& target,
                                                 const Uuid& taskID, bool needsDesktop,
                                                 const PathCanonicaliser& canonical);

// Whether exclusivityIssue finds nothing.
bool isExclusive(const DispatchActivity& activity, const WorkTarget& target, const Uuid& taskID,
                 bool needsDesktop, const PathCanonicaliser& canonical);

} // namespace corvane
