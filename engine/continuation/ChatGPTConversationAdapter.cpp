/*
 * Offers ordinary ChatGPT desktop chats through a ChatGPTDesktopPort, which may be absent. Public
 * operations run on the actor's strand and call the private ...Now() coroutines for shared steps.
 * Answers about accounts, allowance and chats are compared with what was asked for, and a mismatch
 * ends the operation with a DataFault. Delivery is the longest path: it observes the chat,
 * refreshes the allowance, asks the routing engine for admission, observes again and only then
 * sends. The paused and stopped flags can change at each wait in between.
 */
#include "engine/continuation/ChatGPTConversationAdapter.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexQueueError.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

const std::string allowanceUnqualifiedText =
    "Ordinary ChatGPT allowance is unqualified; do not substitute Codex usage";
const std::string creationUnqualifiedText = "Ordinary ChatGPT native creation is unqualified";
const std::string observationUnqualifiedText = "Ordinary ChatGPT observation is unqualified";
const std::string deliveryUnqualifiedText = "Ordinary ChatGPT native delivery is paused or unqualified";
const std::string notKnownIdleText = "ChatGPT source is not known idle";
const std::string changedBeforeSendText = "ChatGPT chat changed before Send";

// What the adapter can do without a port: nothing, each with its reason.
NativeAgentCapabilities portlessCapabilities() {
    NativeAgentCapabilities capabilities;
    capabilities.discovery.reason = "Ordinary ChatGPT native account/chat controls are unqualified";
    return capabilities;
}

// An answer of the port about another product, account or chat.
[[noreturn]] void refuseForeignAnswer() {
    throw DataFault(DataFault::invalid);
}

// Two absent values are equal, and an absent one differs from any present one, even an empty
// string. So a chat that had no latest turn and now has one counts as changed.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b)
        return !a && !b;
    return text::canonicallyEqual(*a, *b);
}

} // namespace

ChatGPTConversationAdapter::ChatGPTConversationAdapter(const asio::any_io_executor& executor,
                                                       std::shared_ptr<AccountRoutingEngine> routing,
                                                       std::shared_ptr<ChatGPTDesktopPort> port)
    : Actor(executor)
    , port_(std::move(port))
    , routing_(std::move(routing)) {}

// The flag is set on the strand, so a delivery that is waiting at one of its steps meets the new
// value in its last check before sending.
asio::awaitable<void> ChatGPTConversationAdapter::setPaused(bool paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        paused_ = paused;
        co_return;
    });
}

asio::awaitable<void> ChatGPTConversationAdapter::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        paused_ = true;
        // Nothing in this file clears stopped_, so a later setPaused(false) lifts the pause but
        // does not let deliveries through again.
        stopped_ = true;
        co_return;
    });
}

asio::awaitable<std::vector<AccountContext>> ChatGPTConversationAdapter::accounts() {
    return onStrand([this]() -> asio::awaitable<std::vector<AccountContext>> {
        if (!port_)
            co_return std::vector<AccountContext>{};
        std::vector<AccountContext> listed = co_await port_->accounts();
        // One account of another product fails the whole listing; it is not filtered out, since
        // the port's answer as a whole is then in doubt.
        if (std::ranges::any_of(listed,
                                [&](const AccountContext& account) { return account.product != product(); }))
            refuseForeignAnswer();
        co_return listed;
    });
}

asio::awaitable<NativeAgentCapabilities> ChatGPTConversationAdapter::capabilities(AccountContext account) {
    return onStrand([this, account = std::move(account)]() -> asio::awaitable<NativeAgentCapabilities> {
        if (!port_)
            co_return portlessCapabilities();
        co_return co_await port_->capabilities(account);
    });
}

asio::awaitable<WorkAllowance> ChatGPTConversationAdapter::refreshUsage(AccountContext account) {
    return onStrand([this, account = std::move(account)]() -> asio::awaitable<WorkAllowance> {
        co_return co_await refreshUsageNow(account);
    });
}

// Called by code that is already on the strand, so it does not go through onStrand() again. The
// account is taken by reference and must stay alive until the await ends.
asio::awaitable<WorkAllowance> ChatGPTConversationAdapter::refreshUsageNow(const AccountContext& account) {
    // The port is tested first, so the capabilities are asked only when there is one.
    if (!port_ || !(co_await port_->capabilities(account)).usage.qualified)
        throw Refusal::unavailable(allowanceUnqualifiedText);
    WorkAllowance allowance = co_await port_->refreshUsage(account);
    // An allowance that names no account is refused like one of another account: it cannot be
    // shown to belong to this one.
    if (!allowance.accountID || !text::canonicallyEqual(*allowance.accountID, account.nativeAccountID))
        refuseForeignAnswer();
    co_return allowance;
}

asio::awaitable<WorkTarget> ChatGPTConversationAdapter::target(ConversationRef thread,
                                                               AccountContext account) {
    return onStrand(
        [this, thread = std::move(thread), account = std::move(account)]() -> asio::awaitable<WorkTarget> {
            if (!port_)
                refuseForeignAnswer();
            const std::vector<WorkTarget> chats = co_await port_->observations(account);
            // Only the first chat listed under the thread counts, whatever its checks say.
            const auto first = std::ranges::find_if(
                chats, [&](const WorkTarget& chat) { return chat.thread.isEquivalent(thread); });
            if (first == chats.end())
                refuseForeignAnswer();
            const std::optional<NativeSessionReference> reference = thread.nativeSession();
            // The thread must itself name a desktop session of this product, and the chat found
            // must belong to the given account and have a native conversation id, which
            // observeNow() later needs. If the first match belongs to another account, a second
            // match under the right account is not tried.
            if (!reference || reference->product != product() || first->accountContextID != account.id ||
                !first->nativeConversationID || reference->surface != AgentExecutionSurface::desktop) {
                refuseForeignAnswer();
            }
            co_return *first;
        });
}

asio::awaitable<std::vector<CodexWorkState>> ChatGPTConversationAdapter::sessions(AccountContext account) {
    return onStrand([this, account = std::move(account)]() -> asio::awaitable<std::vector<CodexWorkState>> {
        std::vector<CodexWorkState> states;
        if (!port_)
            co_return states;
        // The chats are observed one after another, and the first that fails ends the call with
        // its exception, so the caller never gets a partial list. Without a port the list is
        // empty, whereas observe() throws.
        for (const WorkTarget& chat : co_await port_->observations(account))
            states.push_back(co_await observeNow(chat, account));
        co_return states;
    });
}

asio::awaitable<WorkTarget> ChatGPTConversationAdapter::createSession(AccountContext account,
                                                                      std::string workspace,
                                                                      AgentExecutionSurface surface,
                                                                      Uuid reservationID) {
    return onStrand([this, account = std::move(account), workspace = std::move(workspace), surface,
                     reservationID]() -> asio::awaitable<WorkTarget> {
        // The gate is tested first, so that a closed gate or another surface ends the call before
        // the port is asked about its capabilities.
        if (gateClosed() || surface != AgentExecutionSurface::desktop ||
            !(co_await port_->capabilities(account)).delivery.qualified) {
            throw Refusal::unavailable(creationUnqualifiedText);
        }
        co_return co_await port_->createSession(account, workspace, reservationID);
    });
}

asio::awaitable<CodexWorkState> ChatGPTConversationAdapter::observe(WorkTarget target,
                                                                    AccountContext account) {
    return onStrand([this, target = std::move(target),
                     account = std::move(account)]() -> asio::awaitable<CodexWorkState> {
        co_return co_await observeNow(target, account);
    });
}

// Observes one chat and accepts the answer only if account, organisation, conversation, thread and
// workspace all match the target. An observation without a workspace, or a target without a native
// conversation id, is refused too.
asio::awaitable<CodexWorkState> ChatGPTConversationAdapter::observeNow(const WorkTarget& target,
                                                                       const AccountContext& account) {
    if (!port_)
        throw Refusal::unavailable(observationUnqualifiedText);
    ChatGPTDesktopObservation observation = co_await port_->observe(target, account);
    const CodexWorkState& work = observation.work;
    if (!text::canonicallyEqual(observation.nativeAccountID, account.nativeAccountID) ||
        !sameOptionalText(observation.organizationID, account.organizationID) ||
        !target.nativeConversationID ||
        !text::canonicallyEqual(*target.nativeConversationID, observation.nativeConversationID) ||
        !work.thread.id.isEquivalent(target.thread) || !work.workspace ||
        !text::canonicallyEqual(*work.workspace, target.workspace)) {
        refuseForeignAnswer();
    }
    // work refers into observation, so the move comes after the last check that reads it.
    co_return std::move(observation.work);
}

asio::awaitable<void> ChatGPTConversationAdapter::deliver(WorkTarget target, AccountContext account,
                                                          std::string message, Uuid) {
    return onStrand([this, target = std::move(target), account = std::move(account),
                     message = std::move(message)]() -> asio::awaitable<void> {
        if (gateClosed() || !(co_await port_->capabilities(account)).delivery.qualified)
            throw CodexQueueError::couldNotRun(deliveryUnqualifiedText);
        // Kept as the baseline for the second observation, which is compared with it after the
        // waits for allowance and admission.
        const CodexWorkState before = co_await observeNow(target, account);
        // Only idle and completed let a message through; any other phase, including one that is
        // merely uncertain, stops the delivery before the allowance is refreshed.
        if (before.phase != CodexWorkState::Phase::idle && before.phase != CodexWorkState::Phase::completed)
            throw CodexQueueError::couldNotRun(notKnownIdleText);
        const WorkAllowance fresh = co_await refreshUsageNow(account);
        // Admission is judged on the allowance just read. An exception from here ends the delivery
        // with nothing sent.
        co_await routing_->admission(account.id, fresh);
        // This observation is the last wait before the check below, so the flags and the chat are
        // compared as late as possible.
        const CodexWorkState after = co_await observeNow(target, account);
        // Anything may have happened while the adapter waited: check the gate and the chat again.
        if (paused_ || stopped_ || !sameOptionalText(after.thread.latestTurn, before.thread.latestTurn) ||
            after.phase != before.phase) {
            throw CodexQueueError::couldNotRun(changedBeforeSendText);
        }
        // This method does not wait between the check above and the start of the send. A pause
        // that arrives once the send is under way is not looked at here.
        co_await port_->send(target, account, message);
    });
}

} // namespace corvane
