#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace corvane {

// Holds the parts of a worker snapshot that grow with history (settled actions and observed
// chats) to a share of the control socket's frame (1 MiB), so that the snapshot stays readable
// however long the history grows. What is left out is the oldest history, and it is counted in
// the snapshot; nothing still to be sent, in flight or awaiting review is ever left out. Those
// actions are listed with their messages cut to a beginning of at most listedMessageBytes, the
// whole length beside it, so that a few long messages cannot push the list past the frame.
//
// The bound is one of encoded bytes, not of a count: a schedule accepts a message nearly as large
// as the whole frame, so a single settled action can be too large to keep, while thousands of
// short ones fit. Together the two shares leave half of the frame to the unsettled actions and
// the rest of the snapshot.
struct HistoryBound {
    static constexpr std::size_t settledActionBytes = 256 * 1024;
    static constexpr std::size_t chatBytes = 256 * 1024;
    static constexpr std::size_t listedMessageBytes = 4096;

    // The action as a listing shows it: a `message` or `deliveryMessage` longer than
    // listedMessageBytes cut to its first whole characters within that many bytes, with the
    // whole text's length in `messageBytes` or `deliveryMessageBytes`.
    static ContinuationAction listed(ContinuationAction action);

    // The settled actions the bound keeps: walking `actions` in order (newest first, as the
    // snapshot lists them), each settled action while the encoded settled actions kept so far
    // and it fit in settledActionBytes; the first that does not fit ends the walk.
    static std::unordered_set<Uuid> keptSettledActions(const std::vector<ContinuationAction>& actions);

    // The snapshot with the settled actions beyond the bound left out and counted in
    // `omittedActions`, the others listed as listed() shows them, and its chats held to chatBytes the same
    // way: every chat with an unsettled action is kept, then the others by their latest turn, newest first.
    // Kept actions and chats keep their order. The counts stay absent when nothing is left out.
    static WorkerSnapshot apply(WorkerSnapshot snapshot);
};

} // namespace corvane
