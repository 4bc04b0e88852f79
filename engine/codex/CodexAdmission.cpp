/*
 * Runs the checks an automatic message must pass before a context is admitted for it. admit()
 * reads the allowance, then for a scoped thread compares the account's current build with its
 * qualified one, and ends in the same binding() step that bind() enters directly with an allowance
 * the caller already has. A refusal or a failed read at one step throws, so the later steps do not
 * run. The program in `within` is handed to each executable lookup, so that they agree on what is
 * run.
 */
#include "engine/codex/CodexAdmission.hpp"

#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

CodexAdmission::CodexAdmission(std::shared_ptr<CodexExecutionBackend> codex, DefaultContextAdmission binding,
                               std::shared_ptr<const Clock> clock)
    : codex_(std::move(codex))
    , binding_(std::move(binding))
    , clock_(std::move(clock)) {}

boost::asio::awaitable<Uuid> CodexAdmission::admit(CodexConversation thread, WorkTarget target,
                                                   std::string message,
                                                   ContinuationConfiguration configuration,
                                                   std::optional<CodexProgram> within) const {
    // Not a coroutine itself: the copy of *this becomes a parameter in the frame of admitting(),
    // so nothing there refers back to this object.
    return admitting(*this, std::move(thread), std::move(target), std::move(message),
                     std::move(configuration), std::move(within));
}

boost::asio::awaitable<Uuid> CodexAdmission::bind(WorkTarget target, WorkAllowance allowance,
                                                  std::optional<CodexProgram> within) const {
    return binding(*this, std::move(target), std::move(allowance), std::move(within));
}

boost::asio::awaitable<Uuid> CodexAdmission::admitting(CodexAdmission self, CodexConversation thread,
                                                       WorkTarget target, std::string message,
                                                       ContinuationConfiguration configuration,
                                                       std::optional<CodexProgram> within) {
    WorkAllowance allowance;
    if (!target.identity) {
        const std::shared_ptr<CodexProfileReader> reader =
            co_await self.codex_->reader(configuration, within);
        allowance = co_await reader->allowance(self.clock_->now());
    } else {
        // `within` is copied here and below, since binding() still needs it; only the last call
        // moves it.
        allowance = co_await self.codex_->allowance(*target.identity, configuration, within);
    }
    if (const auto* scoped = std::get_if<ScopedCodexThread>(&thread)) {
        const std::shared_ptr<AccountRoutingEngine>& routing = self.binding_.routing();
        const RoutingSnapshot snapshot = co_await routing->snapshot();
        // The iterator points into `snapshot`, a local that lives across the awaits below.
        const auto account = std::ranges::find(snapshot.accounts, scoped->accountID, &AccountContext::id);
        if (account == snapshot.accounts.end())
            throw Refusal::unavailable(std::string(unknownContext));
        const std::string fingerprint = co_await self.codex_->fingerprint(*account, configuration, within);
        // Without a qualified build, only the chat's pending qualification message may go.
        bool qualified = account->transportFingerprint == fingerprint;
        // The routing engine is asked only when the fingerprints differ, and about this exact
        // message and build; a matching build needs no permission.
        if (!qualified)
            qualified = co_await routing->permitsQualification(target.thread, message, fingerprint);
        if (!qualified)
            throw Refusal::unavailable(std::string(unqualifiedContext));
    }
    co_return co_await binding(std::move(self), std::move(target), std::move(allowance), std::move(within));
}

boost::asio::awaitable<Uuid> CodexAdmission::binding(CodexAdmission self, WorkTarget target,
                                                     WorkAllowance allowance,
                                                     std::optional<CodexProgram> within) {
    DefaultContextAdmission::requireIdentityAccount(target, allowance);
    // The binding's own configuration, not the one admit() was given, which serves only the
    // allowance and the fingerprint.
    const ContinuationConfiguration& configured = self.binding_.configuration();
    // May be empty; deliveryCapability() then answers with a capability that is not qualified
    // instead of throwing, and that goes on to the final admission.
    const std::optional<AccountContext> account = co_await self.binding_.routing()->account(target);
    AgentCapability capability = co_await self.codex_->deliveryCapability(account, configured, within);
    // Without an identity the account is the configured profile's, registered with the executable
    // its selection resolves to.
    std::optional<FoundExecutable> executable;
    if (!target.identity)
        executable = co_await self.codex_->executable(configured.executable, within);
    co_return co_await self.binding_.admit(target, std::move(allowance), std::move(capability),
                                           std::move(executable));
}

} // namespace corvane
