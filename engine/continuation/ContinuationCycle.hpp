#pragma once

#include "domain/work/ContinuationScan.hpp"
#include "engine/continuation/ChatActivity.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/DeliveryConfirmation.hpp"
#include "engine/continuation/DueDispatch.hpp"
#include "engine/continuation/RecoveryArming.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"
#include "engine/continuation/WorkerCommandHandler.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>

namespace corvane {

namespace asio = boost::asio;

// One worker cycle: lifts a pause whose time has come, discovers the conversations, reconciles
// what was handed over, ticks an attached work queue and cancels the unsent actions of the chats
// it owns, arms resumes for usage-limit failures, serves a recovery request, hands the due actions
// to the due dispatch and reconciles once more. It never fails: every failure becomes the
// snapshot's issue, and its connection carries the cycle's state.
class ContinuationCycle {
public:
    ContinuationCycle(ContinuationEngineState& state, const ContinuationPorts& with,
                      WorkQueueOwnership& ownership, ChatActivity& activity,
                      DeliveryConfirmation& confirmation, RecoveryArming& arming, DueDispatch& dispatch,
                      WorkerCommandHandler& commands)
        : state_(state)
        , with_(with)
        , ownership_(ownership)
        , activity_(activity)
        , confirmation_(confirmation)
        , arming_(arming)
        , dispatch_(dispatch)
        , commands_(commands) {}
    ContinuationCycle(const ContinuationCycle&) = delete;
    ContinuationCycle& operator=(const ContinuationCycle&) = delete;

    // Returns at once, changing nothing, while another cycle runs or the engine is inactive or its
    // journal unwritable.
    asio::awaitable<void> run();
    // Whether a cycle is under way.
    bool processing() const { return processing_; }

private:
    // Lifts a pause whose time has come; false when the pause command failed.
    asio::awaitable<bool> liftExpiredPause();
    // Discovers the conversations; the scan when it succeeded.
    asio::awaitable<std::optional<ContinuationScan>> discover();
    // Gives an attached work queue this cycle's activity, ticks it and reads back its page, the
    // chats it owns and the failures it continues.
    asio::awaitable<void> tickWorkQueue();
    // Arms a resume for each known scanned conversation with a failure; stops at a journal error.
    void armScanned(const ContinuationScan& scan);

    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    WorkQueueOwnership& ownership_;
    ChatActivity& activity_;
    DeliveryConfirmation& confirmation_;
    RecoveryArming& arming_;
    DueDispatch& dispatch_;
    WorkerCommandHandler& commands_;
    bool processing_ = false;
};

} // namespace corvane
