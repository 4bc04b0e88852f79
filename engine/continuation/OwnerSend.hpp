#pragma once

#include "domain/agent/ChatDesignation.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// The owner's send or schedule: one new pending action for the conversation, named by its key or
// by its name, replacing its unsent ones; its id is the one given, else a new one. Refuses with
// Refusal, also when an action already has the id given.
class OwnerSend {
public:
    OwnerSend(ContinuationEngineState& state, const ContinuationPorts& with,
              const WorkQueueOwnership& ownership)
        : state_(state)
        , with_(with)
        , ownership_(ownership) {}
    OwnerSend(const OwnerSend&) = delete;
    OwnerSend& operator=(const OwnerSend&) = delete;

    asio::awaitable<void> send(ChatDesignation thread, std::string message, std::int64_t minutes,
                               std::optional<Uuid> id = std::nullopt);

private:
    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    const WorkQueueOwnership& ownership_;
};

} // namespace corvane
