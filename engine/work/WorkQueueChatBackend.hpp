#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkAllowance.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// What the work queue asks of the execution service behind Cursor chats: observing a chat,
// delivering one message to it, and its account's allowance and its readiness. The service
// makes its own checks and records its own dispatch intent; its refusals pass through the queue
// unchanged.
class WorkQueueChatBackend {
public:
    virtual ~WorkQueueChatBackend() = default;

    virtual boost::asio::awaitable<CodexWorkState> observe(std::string key,
                                                           ContinuationConfiguration configuration) = 0;
    virtual boost::asio::awaitable<void> deliver(std::string key, std::string message,
                                                 ContinuationConfiguration configuration) = 0;
    // The allowance evidence of the Cursor account behind the chat identity.
    virtual boost::asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                                            ContinuationConfiguration configuration) = 0;
    // Whether the chat can take a message now, and why not. Never fails.
    virtual boost::asio::awaitable<AgentCapability> readiness(AgentTargetIdentity identity) = 0;
};

} // namespace corvane
