/*
 * Gathers what is known about a chat's target and its freshly read allowance into one request, and
 * hands that to the routing engine. The settings kept since construction go into each request.
 * requireIdentityAccount is a separate static check that admit does not call.
 */
#include "engine/routing/DefaultContextAdmission.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/DefaultAccountContext.hpp"

#include <utility>

namespace corvane {

DefaultContextAdmission::DefaultContextAdmission(std::shared_ptr<AccountRoutingEngine> routing,
                                                 ContinuationConfiguration configuration,
                                                 WorkQueueConfiguration legacy)
    : routing_(std::move(routing))
    , configuration_(std::move(configuration))
    , legacy_(std::move(legacy)) {}

void DefaultContextAdmission::requireIdentityAccount(const WorkTarget& target,
                                                     const WorkAllowance& allowance) {
    // A target without an identity passes whatever the allowance says. With one, an allowance that
    // carries no account id is refused just like one with a different id.
    if (target.identity && (!allowance.accountID || *allowance.accountID != target.identity->accountID))
        throw Refusal::unavailable("Native account changed after session discovery");
}

boost::asio::awaitable<Uuid> DefaultContextAdmission::admit(const WorkTarget& target, WorkAllowance allowance,
                                                            AgentCapability capability,
                                                            std::optional<FoundExecutable> executable) const {
    DefaultContextRequest request{.fresh = std::move(allowance),
                                  .identity = target.identity,
                                  .configuration = configuration_,
                                  .executable = std::move(executable),
                                  .legacy = legacy_,
                                  .owner = target.owner,
                                  .capability = std::move(capability),
                                  .product = target.product};
    // With no co_await here, the body runs at the call itself, so the request is complete before
    // the returned awaitable is first awaited.
    return routing_->admitDefaultContext(std::move(request), target.accountContextID,
                                         target.executionSurface());
}

} // namespace corvane
