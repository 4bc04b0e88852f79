#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/EncodedSnapshot.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <array>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace corvane {

// Holds a worker snapshot to the control socket's frame (1 MiB), so that it stays readable
// however long the history and however many actions are still to be sent.
//
// The parts that grow with history (settled actions and observed chats) each keep a share of the
// frame: what is left out is the oldest history, and it is counted in the snapshot. The unsettled
// actions (still to be sent, in flight or awaiting review) take what the rest of the snapshot
// leaves of the frame. They are listed with their messages cut to a beginning of at most
// listedMessageBytes, the whole length beside it; when even so they do not all fit, every one of
// them is cut further, down to the shortest of listingCuts, and those that still do not fit are
// left out and counted. The actions listed are then the first of them, and the snapshot lists
// them ahead of its settled actions in that order: the one the snapshot lists first (the one
// changed last, which a send or schedule just made), the ones in flight or awaiting review, then
// those still to be sent, the next due first. An action left out stays reachable by its id: the
// commands that name an action find it whether it is listed or not.
//
// The history's bounds are of encoded bytes, not of a count: a schedule accepts a message nearly
// as large as the whole frame, so a single settled action can be too large to keep, while
// thousands of short ones fit.
struct HistoryBound {
    static constexpr std::size_t settledActionBytes = 256 * 1024;
    static constexpr std::size_t chatBytes = 256 * 1024;
    static constexpr std::size_t listedMessageBytes = 4096;
    // The control socket's frame, and what of it is kept for the reply around the snapshot.
    static constexpr std::size_t frameBytes = 0x100000;
    static constexpr std::size_t replyMarginBytes = 16 * 1024;
    // The lengths the unsettled actions' messages are cut to, longest first, until they all fit.
    static constexpr std::array<std::size_t, 4> listingCuts{listedMessageBytes, 1024, 256, 64};

    // The action as a listing shows it: a `message` or `deliveryMessage` longer than `bytes` cut
    // to its first whole characters within that many bytes, with the whole text's length in
    // `messageBytes` or `deliveryMessageBytes`.
    static ContinuationAction listed(ContinuationAction action, std::size_t bytes = listedMessageBytes);

    // The settled actions the bound keeps: walking `actions` in order (newest first, as the
    // snapshot lists them), each settled action while the encoded settled actions kept so far
    // and it fit in settledActionBytes; the first that does not fit ends the walk.
    static std::unordered_set<Uuid> keptSettledActions(const std::vector<ContinuationAction>& actions);

    // The snapshot within frameBytes less replyMarginBytes, as long as what it holds besides its
    // actions fits there: the settled actions beyond their share left out and counted in
    // `omittedActions`, its chats held to chatBytes (every chat with an unsettled action is kept,
    // then the others by their latest turn, newest first), and the unsettled actions listed as
    // above, those left out counted in `omittedUnsettledActions`. The Cursor part's list of the
    // Cursor chats' actions shows each of them as `actions` does, and leaves out what it leaves
    // out, in its own order. Kept actions and chats keep their order, but for `actions` when
    // unsettled actions are left out: the unsettled listed then come first, as above, and the
    // settled follow in their order. The counts stay absent when nothing is left out.
    static WorkerSnapshot apply(WorkerSnapshot snapshot);
    // The snapshot bounded as apply() bounds it, with its text: the bound measures the snapshot by
    // encoding its parts, and puts its text together from them, so that it is encoded only once.
    static EncodedSnapshot encode(WorkerSnapshot snapshot);
};

} // namespace corvane
