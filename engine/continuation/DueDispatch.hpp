#pragma once

#include "domain/core/Uuid.hpp"
#include "engine/continuation/ContinuationCollaborators.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>

namespace corvane {

namespace asio = boost::asio;

// Takes one due unsent action through its guards and, when they all hold, journals its
// submission intent, hands the message to the collaborators' queue and records the outcome:
// `queued`, back to `waiting` when the failure proves nothing was delivered, or `uncertain`,
// never sent again. A guard that fails either leaves the action untouched (the engine is not in a
// state to send, or something changed while it waited) or records why it waits or no longer
// applies. Fails only with the journal's error; nothing is sent after a failed intent.
class DueDispatch {
public:
    // How many sends of one action in a row may fail to start their tool for a reason that does not
    // pass by itself (CodexQueueError couldNotRun, lasting) before the action is given up:
    // `cancelled`, with a sentence that names the reason. The count is kept in memory.
    static constexpr std::int64_t lastingStartAttempts = 3;

    DueDispatch(ContinuationEngineState& state, const ContinuationCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> dispatch(Uuid id);

private:
    ContinuationEngineState& state_;
    const ContinuationCollaborators& with_;
};

} // namespace corvane
