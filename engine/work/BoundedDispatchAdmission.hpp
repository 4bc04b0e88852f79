#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/WorkItem.hpp"
#include "engine/work/WorkQueueStore.hpp"

#include <optional>
#include <string_view>

namespace corvane {

// The gate of bounded desktop tests: a task approved for a few sends to named desktop chats
// before a deadline sends only while the desktop is available, the test is open and unexpired,
// sends remain approved, and the next named target is still exactly the enrolled desktop target
// that was approved. What makes the test unverifiable closes it; a closed test sends nothing more
// until the user reviews it.
namespace boundedDispatch {

inline constexpr std::string_view needsDesktop = "Bounded desktop test needs an active desktop";
inline constexpr std::string_view expiredClosed = "Bounded test expired; review a new test";
inline constexpr std::string_view expiredRefusal = "Bounded test expired; no further dispatch is permitted";
inline constexpr std::string_view limitReached = "Bounded test reached its dispatch limit; review the result";
inline constexpr std::string_view awaitingApproval =
    "Review the stopped checkpoint before approving the next test phase";
inline constexpr std::string_view targetChangedClosed = "Reviewed desktop target changed; review a new test";
inline constexpr std::string_view targetChangedRefusal =
    "The reviewed desktop target changed; no substitute is permitted";
inline constexpr std::string_view closeFailurePrefix = "Could not close bounded test admission: ";
inline constexpr std::string_view desktopUnavailable =
    "Desktop became unavailable; review a new bounded test";

} // namespace boundedDispatch

// Admits the next send of `task` (a copy the caller read; the stored task of the same id is the
// one closed), to `receiving` when given. Refuses with Refusal (unavailable); an
// expired test, or an expected target that is no longer the approved enrolled desktop target, is
// closed in the journal first. A task without bounds is always admitted.
void admitBoundedDispatch(WorkQueueStore& store, const WorkItem& task,
                          const std::optional<WorkTarget>& receiving, bool interactive, Date now);

// Closes every open bounded test of every unfinished task with the reason. Writes nothing when
// there is none or the store is not writable. Never throws: a failed write stops the store with
// "Could not close bounded test admission: " and the error as its issue, and raises the
// generation.
void closeBoundedAdmission(WorkQueueStore& store, std::string_view reason);

} // namespace corvane
