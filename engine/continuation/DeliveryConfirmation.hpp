#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ReceiptMatcher.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"

#include <boost/asio/awaitable.hpp>
#include <unordered_map>

namespace corvane {

namespace asio = boost::asio;

// Settles a submitted action from its conversation's own turns: exactly one receipt proves the
// delivery (`resumed`), several or none within 60 seconds of the submission make it `uncertain`,
// and a resumed action gets its execution finished once its turn is over and its conversation has
// been unloaded. Fails only with the journal's error.
class DeliveryConfirmation {
public:
    DeliveryConfirmation(ContinuationEngineState& state, const ContinuationPorts& with)
        : state_(state)
        , with_(with) {}
    DeliveryConfirmation(const DeliveryConfirmation&) = delete;
    DeliveryConfirmation& operator=(const DeliveryConfirmation&) = delete;

    asio::awaitable<void> confirm(ContinuationAction action);

private:
    // Lets the app that ran the action's turn unload its conversation (ChatUnloading), now that
    // the turn is over, before the finish is recorded: once it shows, the user's own Codex can go
    // on with the conversation. A failure to unload is passed over. Whether the action is still
    // as it was, so that the finish may be recorded.
    asio::awaitable<bool> unloadAfter(const ContinuationAction& action);

    // The receipt matcher of the action's current submission, prepared once and kept while the
    // action awaits its confirmation.
    const ReceiptMatcher& receiptMatcher(const ContinuationAction& action);

    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    // The receipt matcher of each action awaiting its confirmation, by action id, so that each
    // cycle's read of a long conversation costs one pass over its messages.
    std::unordered_map<Uuid, ReceiptMatcher> receiptMatchers_;
};

} // namespace corvane
