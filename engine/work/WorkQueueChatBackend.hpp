#pragma once

#include "domain/work/CodexWorkState.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// What the work queue asks of the execution service behind Cursor chats: observing a chat and
// delivering one message to it, each with the continuation settings of the cycle. The service
// makes its own checks and records its own dispatch intent; its refusals pass through the queue
// unchanged.
class WorkQueueChatBackend {
public:
    virtual ~WorkQueueChatBackend() = default;

    virtual boost::asio::awaitable<CodexWorkState> observe(std::string key,
                                                           ContinuationConfiguration configuration) = 0;
    virtual boost::asio::awaitable<void> deliver(std::string key, std::string message,
                                                 ContinuationConfiguration configuration) = 0;
};

} // namespace corvane
