#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

namespace corvane {

class AccountRoutingEngine;

// The step that ends a Codex or Cursor chat's admission of an automatic message, after the
// agent's own admission has read the account's fresh allowance and the capability of its
// transport: the account's default context is registered (it stays registered whatever follows)
// and the message bound to it, refused when the chat was observed on another account or the
// target's surface is disabled there (AccountRoutingEngine::admitDefaultContext).
//
// A value: it holds the routing engine strongly, and its operation is the routing engine's, made
// with copies of what it uses, so the value may go while it runs.
class DefaultContextAdmission {
public:
    // `configuration` and `legacy` are the continuation and older work-queue settings the engines
    // were built with: the context is registered with them.
    DefaultContextAdmission(std::shared_ptr<AccountRoutingEngine> routing,
                            ContinuationConfiguration configuration, WorkQueueConfiguration legacy);

    // Refuses, as Refusal (unavailable) "Native account changed after session discovery", a
    // target with an identity whose allowance was read on another native account.
    static void requireIdentityAccount(const WorkTarget& target, const WorkAllowance& allowance);

    // Registers and admits the target's account with the fresh allowance and the capability;
    // `executable` is the configured Codex executable, found, for a target without an identity.
    // Gives the admitted context's id.
    boost::asio::awaitable<Uuid> admit(const WorkTarget& target, WorkAllowance allowance,
                                       AgentCapability capability,
                                       std::optional<FoundExecutable> executable = std::nullopt) const;

    const std::shared_ptr<AccountRoutingEngine>& routing() const { return routing_; }
    // The continuation settings the context is registered with.
    const ContinuationConfiguration& configuration() const { return configuration_; }

private:
    std::shared_ptr<AccountRoutingEngine> routing_;
    ContinuationConfiguration configuration_;
    WorkQueueConfiguration legacy_;
};

} // namespace corvane
