#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// Arms one pending "Continue." for a conversation whose latest turn failed, due shortly after its
// usage limit resets (or after the configured retry delay), unless the failure is already
// covered, the conversation belongs to managed work or the work queue, or automatic resuming
// does not apply to it. Fails only with the journal's error.
class RecoveryArming {
public:
    RecoveryArming(ContinuationEngineState& state, const ContinuationPorts& with)
        : state_(state)
        , with_(with) {}

    void arm(const CodexThreadState& conversation);

private:
    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
};

} // namespace corvane
