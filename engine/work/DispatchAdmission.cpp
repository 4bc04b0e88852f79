// The middle of a dispatch: proof that the receiving chat is still the enrolled, idle one, the
// allowance evidence and the admission on an account, the account's concurrency limit, the
// workspace and desktop, and the last look at a handoff's source.

#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr std::string_view chatChanged = "The selected app, chat or workspace changed; re-enroll the target";
constexpr std::string_view chatNotIdle = "Waiting for the selected chat to become known idle";
constexpr std::string_view guiUnavailable =
    "UI task needs an active unlocked desktop and verified GUI tools for this chat";
constexpr std::string_view cursorAllowanceUnconfigured = "Configure the selected Cursor account allowance";
constexpr std::string_view cursorUnverified = "Cursor account or included-model eligibility is unverified";
constexpr std::string_view reservedAccountChanged =
    "Reserved chat account changed; reconcile ownership before dispatch";
constexpr std::string_view routedAccountChanged = "Destination account changed after routing";
constexpr std::string_view accountLimitReached = "Account concurrency limit reached";
constexpr std::string_view workspaceTaken = "Another task owns this workspace or interactive desktop";
constexpr std::string_view desktopLost = "Interactive desktop became unavailable";
constexpr std::string_view sourceChangedDuringPreflight =
    "Source changed during handoff preflight; retain ownership";
constexpr std::string_view observeOnlyEligible = "Observe only: eligible for the selected ";
constexpr double freshTickAllowanceSeconds = 60.0;

bool mayBeWorking(const CodexWorkState& chat) {
    return chat.phase == CodexWorkState::Phase::running || chat.phase == CodexWorkState::Phase::unknown;
}

std::optional<std::string> accountOf(const std::optional<AgentTargetIdentity>& identity) {
    return identity ? std::optional(identity->accountID) : std::nullopt;
}

} // namespace

void WorkQueueEngine::recheck(const DispatchContext& dispatch) const {
    if (store_.generation() != dispatch.startGeneration ||
        !canDispatch(dispatch.task.id, dispatch.configuration))
        throw DispatchWithdrawal{};
}

asio::awaitable<void> WorkQueueEngine::checkChatIdentity(const DispatchContext& dispatch) {
    const WorkTarget& target = dispatch.target;
    const CodexThreadState& observed = dispatch.workState.thread;
    if (native_ && ConversationRef::parse(target.thread).isNativeSession()) {
        if (co_await native_->target(target.thread) != target)
            refuseDispatch(chatChanged);
    } else if (target.provider() == AgentProvider::cursor) {
        const auto& policy = store_.value().configuration.cursor;
        if (target.identity != observed.identity ||
            accountOf(target.identity) != (policy ? policy->accountID : std::nullopt))
            refuseDispatch(chatChanged);
    } else if (const auto scoped = ConversationRef::parse(target.thread).scopedCodexConversation()) {
        if (target.identity != observed.identity || scoped->accountID != target.accountContextID)
            refuseDispatch(chatChanged);
    } else if (resolve_(dispatch.configuration) != target.executable ||
               dispatch.configuration.codexHome != target.codexHome) {
        refuseDispatch(chatChanged);
    }
    if (target.owner != store_.journal().owner() || observed.id != target.thread || !observed.known ||
        !dispatchRules::reportsWorkspace(dispatch.workState.workspace, target.workspace))
        refuseDispatch(chatChanged);
}

asio::awaitable<void> WorkQueueEngine::readAllowance(DispatchContext& dispatch) {
    recheck(dispatch);
    co_await checkChatIdentity(dispatch);
    const WorkTarget& target = dispatch.target;
    if (mayBeWorking(dispatch.workState))
        refuseDispatch(chatNotIdle);
    if (dispatch.task.requiresGUI && (!interactive_ || !target.guiQualified ||
                                      target.executionSurface() != AgentExecutionSurface::desktop))
        refuseDispatch(guiUnavailable);

    if (native_ && ConversationRef::parse(target.thread).isNativeSession()) {
        const AgentCapability readiness = co_await native_->readiness(target.thread);
        if (!readiness.qualified)
            refuseDispatch(readiness.reason);
        dispatch.allowance = co_await native_->allowance(target.thread);
        dispatch.gateConfiguration = store_.value().configuration;
        co_return;
    }
    if (target.provider() == AgentProvider::cursor) {
        const AgentTargetIdentity& identity = *target.identity;
        const auto& policy = store_.value().configuration.cursor;
        if (!cursor_ || !policy || !policy->accountID || *policy->accountID != identity.accountID)
            refuseDispatch(cursorAllowanceUnconfigured);
        const CursorQueuePolicy cursorPolicy = *policy;
        const AgentCapability readiness = co_await cursor_->readiness(identity);
        if (!readiness.qualified)
            refuseDispatch(readiness.reason);
        const WorkAllowance reading = co_await cursor_->allowance(identity, dispatch.configuration);
        if (reading.accountID != identity.accountID || !reading.includedModelEligible.value_or(false))
            refuseDispatch(cursorUnverified);
        store_.publishCursorAllowance(reading);
        dispatch.allowance = reading;
        dispatch.gateConfiguration = cursorPolicy.configuration();
        co_return;
    }
    if (targetAllowance_) {
        dispatch.allowance = co_await targetAllowance_(target, dispatch.configuration);
    } else if (tickAllowanceError_) {
        refuseDispatch(*tickAllowanceError_);
    } else if (tickAllowance_ &&
               now_().secondsSince(tickAllowance_->observedAt) <= freshTickAllowanceSeconds) {
        dispatch.allowance = *tickAllowance_;
    } else {
        std::exception_ptr failure;
        try {
            dispatch.allowance = co_await allowance_(dispatch.configuration);
        } catch (...) {
            failure = std::current_exception();
            tickAllowanceError_ = journalStart::describeCurrentError();
        }
        if (failure) {
            store_.publishAllowance(std::nullopt);
            std::rethrow_exception(failure);
        }
        tickAllowance_ = dispatch.allowance;
    }
    store_.publishAllowance(dispatch.allowance);
    dispatch.gateConfiguration = store_.value().configuration;
}

asio::awaitable<void> WorkQueueEngine::admit(DispatchContext& dispatch) {
    recheck(dispatch);
    const WorkTarget& target = dispatch.target;
    if (admit_) {
        dispatch.destinationAccountID = co_await admit_(target, dispatch.allowance);
    } else {
        if (const auto reason = dispatch.allowance.waitingReason(dispatch.gateConfiguration, now_(),
                                                                 label(target.provider())))
            refuseDispatch(*reason);
        dispatch.destinationAccountID = dispatch.routedAccountID;
    }
    if (dispatch.destinationAccountID && routing_)
        co_await routing_->validateDataAccess(dispatch.task, *dispatch.destinationAccountID);
    if (target.accountContextID && target.accountContextID != dispatch.destinationAccountID)
        refuseDispatch(reservedAccountChanged);
    if (dispatch.routedAccountID && dispatch.routedAccountID != dispatch.destinationAccountID)
        refuseDispatch(routedAccountChanged);
    recheck(dispatch);
    if (dispatch.destinationAccountID && routing_)
        co_await checkAccountConcurrency(dispatch);
    if (exclusivityIssue(target, dispatch.task.id, dispatch.task.requiresGUI))
        refuseDispatch(workspaceTaken);
    if (dispatch.task.requiresGUI && !interactive_)
        refuseDispatch(desktopLost);
}

asio::awaitable<void> WorkQueueEngine::checkAccountConcurrency(const DispatchContext& dispatch) {
    const Uuid account = *dispatch.destinationAccountID;
    const RoutingSnapshot routingState = co_await routing_->snapshot();
    const auto context = std::ranges::find(routingState.accounts, account, &AccountContext::id);
    if (context == routingState.accounts.end())
        refuseDispatch(accountLimitReached);
    const auto tasks = std::ranges::count_if(store_.value().items, [&](const WorkItem& other) {
        return dispatchRules::occupiesAccount(other, dispatch.task, account);
    });
    const auto continuations =
        std::ranges::count_if(possibleContinuations_, [&](const ContinuationAction& each) {
            return dispatchRules::continuationOccupies(each, account);
        });
    if (static_cast<std::int64_t>(tasks + continuations) >= context->maximumConcurrentTasks)
        refuseDispatch(accountLimitReached);
}

asio::awaitable<void> WorkQueueEngine::checkHandoffPreflight(const DispatchContext& dispatch) {
    const CodexWorkState source =
        co_await chats_.observe(dispatch.handoff->sourceThread, dispatch.configuration);
    if (mayBeWorking(source))
        refuseDispatch(sourceChangedDuringPreflight);
    const auto& runs = dispatch.task.runs;
    if (!runs.empty() && runs.back().delivery.observedTurn != source.thread.latestTurn)
        refuseDispatch(sourceChangedDuringPreflight);
}

asio::awaitable<bool> WorkQueueEngine::waitObserveOnly(DispatchContext& dispatch) {
    if (!store_.value().configuration.observeOnly || automaticTasks_.contains(dispatch.task.id))
        co_return false;
    store_.markWaiting(dispatch.task.id, std::string(observeOnlyEligible) +
                                             std::string(label(dispatch.target.provider())) + " target");
    co_await abandonUnusedHandoff(dispatch);
    co_return true;
}

} // namespace corvane
