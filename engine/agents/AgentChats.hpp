#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// An agent's chats that the system does not own as native sessions (Cursor's chats; Codex and
// ChatGPT desktop chats), as the agent's execution backend discovers, observes, sends to and
// judges them. The continuation delivery, the work queue and the runtime reach every such agent
// through this one interface. Implemented by actors; every operation runs on the implementer's
// executor. The backend makes its own checks and records its own dispatch intent; its refusals
// pass through its callers unchanged.
//
// A backend takes the form of conversation reference it serves: the Codex backend a
// `CodexConversation`, the Cursor backend a `CursorTargetReference`. Whoever holds a
// `ConversationRef` chooses the backend by visiting it, so no backend is handed a key of another.
template <class Reference>
class AgentChats {
public:
    virtual ~AgentChats() = default;

    // The chats the backend can see under the configuration.
    virtual boost::asio::awaitable<std::vector<CodexThreadState>>
    discover(ContinuationConfiguration configuration) = 0;
    // One chat's work state.
    virtual boost::asio::awaitable<CodexWorkState> observe(Reference thread,
                                                           ContinuationConfiguration configuration) = 0;
    // Sends one message into a chat.
    virtual boost::asio::awaitable<void> deliver(Reference thread, std::string message,
                                                 ContinuationConfiguration configuration) = 0;
    // The allowance evidence of one exact target.
    virtual boost::asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                                            ContinuationConfiguration configuration) = 0;
    // Whether the backend would take work for the target now, with the reason when not. Never fails.
    virtual boost::asio::awaitable<AgentCapability> readiness(AgentTargetIdentity identity) = 0;
};

} // namespace corvane
