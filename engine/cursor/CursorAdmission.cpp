/*
 * Decides whether a message may go to a Cursor chat and registers the context it goes out on.
 * Admitting checks readiness, reads the allowance and then continues as binding does; binding
 * matches the allowance to the identity's account, asks for readiness again and hands the results
 * to the default context admission. A refusal at one step throws, so the later ones do not run.
 */
#include "engine/cursor/CursorAdmission.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"

#include <utility>

namespace corvane {
namespace {

// The target's readiness for the message; Refusal (unavailable) with its reason when it is not
// ready.
boost::asio::awaitable<AgentCapability> requireReady(CursorExecutionBackend& cursor, const WorkTarget& target,
                                                     std::optional<std::string> message) {
    // The callers rely on this check: once requireReady has returned, they may dereference the
    // identity.
    if (!target.identity)
        throw Refusal::unavailable(std::string(CursorAdmission::noIdentity));
    AgentCapability capability = co_await cursor.readiness(*target.identity, std::move(message));
    if (!capability.qualified)
        throw Refusal::unavailable(capability.reason);
    co_return capability;
}

} // namespace

CursorAdmission::CursorAdmission(std::shared_ptr<CursorExecutionBackend> cursor,
                                 DefaultContextAdmission binding)
    : cursor_(std::move(cursor))
    , binding_(std::move(binding)) {}

boost::asio::awaitable<Uuid> CursorAdmission::admit(WorkTarget target, std::string message,
                                                    ContinuationConfiguration configuration) const {
    // Passing *this by value copies the parts into the coroutine's own frame; a member coroutine
    // would hold only a pointer to this object.
    return admitting(*this, std::move(target), std::move(message), std::move(configuration));
}

boost::asio::awaitable<Uuid> CursorAdmission::bind(WorkTarget target, WorkAllowance allowance,
                                                   std::optional<std::string> message) const {
    return binding(*this, std::move(target), std::move(allowance), std::move(message));
}

boost::asio::awaitable<Uuid> CursorAdmission::admitting(CursorAdmission self, WorkTarget target,
                                                        std::string message,
                                                        ContinuationConfiguration configuration) {
    // The message is copied here because binding needs it again for the second readiness check. An
    // unready target throws before its allowance is read.
    co_await requireReady(*self.cursor_, target, message);
    WorkAllowance allowance = co_await self.cursor_->allowance(*target.identity, std::move(configuration));
    co_return co_await binding(std::move(self), std::move(target), std::move(allowance), std::move(message));
}

boost::asio::awaitable<Uuid> CursorAdmission::binding(CursorAdmission self, WorkTarget target,
                                                      WorkAllowance allowance,
                                                      std::optional<std::string> message) {
    // Comes before the readiness call, so a mismatched account is refused without asking the
    // backend.
    DefaultContextAdmission::requireIdentityAccount(target, allowance);
    // Asked again: the allowance's forced refresh may have changed what the target is ready for,
    // and the context is registered with the readiness it has now.
    AgentCapability capability = co_await requireReady(*self.cursor_, target, std::move(message));
    co_return co_await self.binding_.admit(target, std::move(allowance), std::move(capability));
}

} // namespace corvane
