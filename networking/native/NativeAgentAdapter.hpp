#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/NativeAgentCapabilities.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// The driver of one agent product's native sessions: sessions the system owns, addressed by the
// key of their NativeSessionReference. The native execution registry keys its adapters by
// product() and routes every operation on a native thread to the adapter of its product.
//
// Implemented by actors: every operation runs on the implementer's own executor and may suspend,
// so state can change between two calls. Failures are thrown: mostly Refusal, whose
// text is shown to the user, and DataFault for malformed or unknown input.
class NativeAgentAdapter {
public:
    virtual ~NativeAgentAdapter() = default;

    // Constant for the adapter's life, so that it may be read without awaiting.
    virtual AgentProduct product() const = 0;
    // The accounts the adapter can serve now.
    virtual boost::asio::awaitable<std::vector<AccountContext>> accounts() = 0;
    // Never fails: refusals are unqualified members with their reasons.
    virtual boost::asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext account) = 0;
    // Fresh allowance evidence of the account; a refusal is thrown with its reason.
    virtual boost::asio::awaitable<WorkAllowance> refreshUsage(AccountContext account) = 0;
    // The work state of every session the adapter owns for the account.
    virtual boost::asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext account) = 0;
    // Reserves a session of the account in the workspace; the target's thread is the session key.
    virtual boost::asio::awaitable<WorkTarget> createSession(AccountContext account, std::string workspace,
                                                             AgentExecutionSurface surface,
                                                             Uuid reservationID) = 0;
    virtual boost::asio::awaitable<CodexWorkState> observe(WorkTarget target, AccountContext account) = 0;
    // The target bound to a native thread under the account; refused when the binding changed.
    virtual boost::asio::awaitable<WorkTarget> target(ConversationRef thread, AccountContext account) = 0;
    // Sends one message on the session.
    virtual boost::asio::awaitable<void> deliver(WorkTarget target, AccountContext account,
                                                 std::string message, Uuid runID) = 0;
    // Whether the session no longer works, so that its work may be handed off. By default: the
    // observed phase is completed, failed or interrupted (a failing observe() propagates).
    virtual boost::asio::awaitable<bool> sourceStopped(WorkTarget target, AccountContext account);
    virtual boost::asio::awaitable<void> setPaused(bool paused) = 0;
    // Stops the adapter for good: later sends are refused.
    virtual boost::asio::awaitable<void> shutdown() = 0;
};

} // namespace corvane
