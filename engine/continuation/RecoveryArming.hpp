#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// Arms one pending "Continue." for a conversation whose latest turn failed, due shortly after its
// usage limit resets (or after the configured retry delay), unless the failure is already
// covered, the conversation belongs to managed work or the work queue, or automatic resuming
// does not apply to it. Fails only with the journal's error.
//
// It also keeps the request for a recovery pass, which the owner's commands and the engine raise
// and the first cycle whose discovery succeeds serves: unsent retries already due lose their
// retry time and failure count, so that they are tried again at once. A new engine starts with
// the request raised.
class RecoveryArming {
public:
    RecoveryArming(ContinuationEngineState& state, const ContinuationPorts& with,
                   const WorkQueueOwnership& ownership)
        : state_(state)
        , with_(with)
        , ownership_(ownership) {}
    RecoveryArming(const RecoveryArming&) = delete;
    RecoveryArming& operator=(const RecoveryArming&) = delete;

    void arm(const CodexThreadState& conversation);

    bool recoveryRequested() const { return recoveryRequested_; }
    void requestRecovery() { recoveryRequested_ = true; }
    // The recovery pass, when one is requested; the request is served even when the pass fails
    // with the journal's error.
    void serveRecoveryRequest();

private:
    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    const WorkQueueOwnership& ownership_;
    bool recoveryRequested_ = true;
};

} // namespace corvane
