/*
 * Decides whether a message to a native session may go out on the session's account, and has the
 * routing engine admit it. Both public calls hand a copy of the object to a static coroutine. The
 * one behind admit() reads the target and then the allowance from the registry and continues in
 * the one behind bind(), so both pass the same checks. The account id comes back only after the
 * routing engine's admission has returned without throwing.
 */
#include "engine/native/NativeAdmission.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

NativeAdmission::NativeAdmission(std::shared_ptr<NativeExecutionRegistry> registry,
                                 std::shared_ptr<AccountRoutingEngine> routing)
    : registry_(std::move(registry))
    , routing_(std::move(routing)) {}

boost::asio::awaitable<Uuid> NativeAdmission::admit(NativeSessionReference session) const {
    // The coroutine takes the object by value, so its frame owns both shared pointers; a member
    // coroutine would keep only the this pointer.
    return admitting(*this, std::move(session));
}

boost::asio::awaitable<Uuid> NativeAdmission::bind(NativeSessionReference session, WorkTarget target,
                                                   WorkAllowance allowance) const {
    return binding(*this, std::move(session), std::move(target), std::move(allowance));
}

boost::asio::awaitable<Uuid> NativeAdmission::admitting(NativeAdmission self,
                                                        NativeSessionReference session) {
    WorkTarget target = co_await self.registry_->target(session);
    WorkAllowance allowance = co_await self.registry_->allowance(session);
    co_return co_await binding(std::move(self), std::move(session), std::move(target), std::move(allowance));
}

boost::asio::awaitable<Uuid> NativeAdmission::binding(NativeAdmission self, NativeSessionReference session,
                                                      WorkTarget target, WorkAllowance allowance) {
    // Needs nothing from the routing engine, so a target of another account is refused before a
    // snapshot is asked for.
    if (target.accountContextID != session.accountID)
        throw Refusal::unavailable(std::string(bindingChanged));
    const RoutingSnapshot snapshot = co_await self.routing_->snapshot();
    const auto account = std::ranges::find(snapshot.accounts, session.accountID, &AccountContext::id);
    // The order matters: the end test guards every later use of account, and the test for an
    // absent account id guards the dereference after it.
    if (account == snapshot.accounts.end() || !allowance.accountID ||
        *allowance.accountID != account->nativeAccountID || target.product != account->product ||
        std::ranges::find(account->surfaces, target.executionSurface()) == account->surfaces.end())
        throw Refusal::unavailable(std::string(bindingChanged));
    // account points into the snapshot, which lives in this coroutine's frame, so it stays valid
    // across this wait.
    co_await self.routing_->admission(account->id, allowance);
    co_return account->id;
}

} // namespace corvane
