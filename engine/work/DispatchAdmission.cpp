// The middle of a dispatch: proof that the receiving chat is still the enrolled, idle one, the
// allowance evidence and the admission on an account, the account's concurrency limit, the
// workspace and desktop, and the last look at a handoff's source.

#include "engine/work/DispatchAdmission.hpp"

#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/AllowanceGate.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"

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
// A reading exactly 60 seconds old is still reused.
constexpr double freshTickAllowanceSeconds = 60.0;

// Unknown counts as working, so a chat whose phase cannot be told holds the dispatch back as a
// running one does.
bool mayBeWorking(const CodexWorkState& chat) {
    return chat.phase == CodexWorkState::Phase::running || chat.phase == CodexWorkState::Phase::unknown;
}

std::optional<std::string> accountOf(const std::optional<AgentTargetIdentity>& identity) {
    return identity ? std::optional(identity->accountID) : std::nullopt;
}

} // namespace

// Picks the proof by the kind of chat, and the order matters: native sessions come first, provided
// a native registry exists, then Cursor, then account-scoped Codex chats, then plain Codex chats.
// The checks at the end apply to all four.
asio::awaitable<void> DispatchAdmission::checkChatIdentity(const DispatchContext& dispatch) {
    const WorkTarget& target = dispatch.target;
    const CodexThreadState& observed = dispatch.workState.thread;
    const std::optional<NativeSessionReference> session =
        with_.native ? target.thread.nativeSession() : std::nullopt;
    if (session) {
        // The registry's present target must equal the enrolled one as a whole.
        if (co_await with_.native->target(*session) != target)
            refuseDispatch(chatChanged);
    } else if (target.provider() == AgentProvider::cursor) {
        // Three sources must agree on the account: the enrolled target, the observed chat and the
        // queue's Cursor policy.
        const auto& policy = state_.store.value().configuration.cursor;
        if (target.identity != observed.identity ||
            accountOf(target.identity) != (policy ? policy->accountID : std::nullopt))
            refuseDispatch(chatChanged);
    } else if (const auto scoped = target.thread.scopedCodexConversation()) {
        // The account named in the chat's own key must also be the one the target was enrolled
        // with.
        if (target.identity != observed.identity || scoped->accountID != target.accountContextID)
            refuseDispatch(chatChanged);
    } else if (with_.codex->executable(dispatch.configuration) != target.executable ||
               dispatch.configuration.codexHome != target.codexHome) {
        // A plain chat's key names no account here, so it is tied to the profile instead: a
        // configuration that now selects another executable or Codex home refuses.
        refuseDispatch(chatChanged);
    }
    if (target.owner != state_.store.journal().owner() || observed.id != target.thread || !observed.known ||
        !dispatchRules::reportsWorkspace(dispatch.workState.workspace, target.workspace))
        refuseDispatch(chatChanged);
}

// Proves the chat, then fills in both the allowance and the configuration it is to be judged by.
// admit reads the two together, so this has to run before it.
asio::awaitable<void> DispatchAdmission::readAllowance(DispatchContext& dispatch) {
    state_.recheck(dispatch);
    co_await checkChatIdentity(dispatch);
    const WorkTarget& target = dispatch.target;
    if (mayBeWorking(dispatch.workState))
        refuseDispatch(chatNotIdle);
    // Needs all three: an active desktop, a target qualified for GUI work, and the desktop
    // surface.
    if (dispatch.task.requiresGUI && (!state_.interactive || !target.guiQualified ||
                                      target.executionSurface() != AgentExecutionSurface::desktop))
        refuseDispatch(guiUnavailable);

    // A native session brings its own allowance, so the tick's shared reading is neither used nor
    // replaced.
    if (const std::optional<NativeSessionReference> session =
            with_.native ? target.thread.nativeSession() : std::nullopt) {
        const AgentCapability readiness = co_await with_.native->readiness(*session);
        if (!readiness.qualified)
            refuseDispatch(readiness.reason);
        dispatch.allowance = co_await with_.native->allowance(*session);
        dispatch.gateConfiguration = state_.store.value().configuration;
        co_return;
    }
    if (target.provider() == AgentProvider::cursor) {
        const AgentTargetIdentity& identity = *target.identity;
        const auto& policy = state_.store.value().configuration.cursor;
        if (!with_.cursor || !policy || !policy->accountID || *policy->accountID != identity.accountID)
            refuseDispatch(cursorAllowanceUnconfigured);
        // Copied because the policy belongs to the store's value, which may change during the
        // waits below.
        const CursorQueuePolicy cursorPolicy = *policy;
        const AgentCapability readiness = co_await with_.cursor->readiness(identity);
        if (!readiness.qualified)
            refuseDispatch(readiness.reason);
        const WorkAllowance reading = co_await with_.cursor->allowance(identity, dispatch.configuration);
        // A reading for another account is refused, and one that does not state eligibility counts
        // as not eligible.
        if (reading.accountID != identity.accountID || !reading.includedModelEligible.value_or(false))
            refuseDispatch(cursorUnverified);
        state_.store.publishCursorAllowance(reading);
        dispatch.allowance = reading;
        // Cursor work is judged by the policy's configuration; the other branches use the queue's
        // own.
        dispatch.gateConfiguration = cursorPolicy.configuration();
        co_return;
    }
    if (with_.targetAllowance) {
        dispatch.allowance = co_await with_.targetAllowance->allowance(target, dispatch.configuration);
    } else if (state_.tickAllowanceError) {
        // An earlier failed read is remembered, so later dispatches refuse with its text instead
        // of asking the backend again.
        refuseDispatch(*state_.tickAllowanceError);
    } else if (state_.tickAllowance &&
               with_.now().secondsSince(state_.tickAllowance->observedAt) <= freshTickAllowanceSeconds) {
        dispatch.allowance = *state_.tickAllowance;
    } else {
        // The dispatch that hits the failure passes on the original exception, after the published
        // reading is withdrawn so that an old one does not stay on show.
        std::exception_ptr failure;
        try {
            dispatch.allowance = co_await with_.codex->allowance(dispatch.configuration);
        } catch (...) {
            failure = std::current_exception();
            state_.tickAllowanceError = journalStart::describeCurrentError();
        }
        if (failure) {
            state_.store.publishAllowance(std::nullopt);
            std::rethrow_exception(failure);
        }
        // Shared with the dispatches that follow: one 45 seconds after the reading's observedAt
        // reuses it, one at 75 seconds reads anew.
        state_.tickAllowance = dispatch.allowance;
    }
    state_.store.publishAllowance(dispatch.allowance);
    dispatch.gateConfiguration = state_.store.value().configuration;
}

// Settles the account first, then tests it against data access, the reservation, the route and the
// concurrency limit. The exclusivity and desktop checks come after the last wait, so nothing else
// on the strand can run between them and the return.
asio::awaitable<void> DispatchAdmission::admit(DispatchContext& dispatch) {
    state_.recheck(dispatch);
    const WorkTarget& target = dispatch.target;
    if (with_.admission) {
        dispatch.destinationAccountID = co_await with_.admission->admit(target, dispatch.allowance);
    } else {
        // A reason means the task waits; no reason lets it go out on the account routing chose,
        // which may be absent.
        if (const auto reason = AllowanceGate::waitingReason(dispatch.allowance, dispatch.gateConfiguration,
                                                             with_.now(), label(target.provider())))
            refuseDispatch(*reason);
        dispatch.destinationAccountID = dispatch.routedAccountID;
    }
    if (dispatch.destinationAccountID && with_.routing)
        co_await with_.routing->validateDataAccess(dispatch.task, *dispatch.destinationAccountID);
    // A target enrolled with an account accepts no other, and an absent destination counts as
    // different too.
    if (target.accountContextID && target.accountContextID != dispatch.destinationAccountID)
        refuseDispatch(reservedAccountChanged);
    // Can differ just when the admission collaborator chose the account, as the branch without one
    // copies the routed id.
    if (dispatch.routedAccountID && dispatch.routedAccountID != dispatch.destinationAccountID)
        refuseDispatch(routedAccountChanged);
    // Repeated because the waits above gave the queue time to change.
    state_.recheck(dispatch);
    if (dispatch.destinationAccountID && with_.routing)
        co_await checkAccountConcurrency(dispatch);
    if (state_.exclusivityIssue(target, dispatch.task.id, dispatch.task.requiresGUI))
        refuseDispatch(workspaceTaken);
    // Asked again although readAllowance asked before, since the desktop may have gone away during
    // the waits in between.
    if (dispatch.task.requiresGUI && !state_.interactive)
        refuseDispatch(desktopLost);
}

// Requires a destination account and a routing engine, both tested by the caller. The queue's
// tasks and possible continuations are counted after the snapshot arrives, so they are current
// when compared with its limit.
asio::awaitable<void> DispatchAdmission::checkAccountConcurrency(const DispatchContext& dispatch) {
    const Uuid account = *dispatch.destinationAccountID;
    const RoutingSnapshot routingState = co_await with_.routing->snapshot();
    const auto context = std::ranges::find(routingState.accounts, account, &AccountContext::id);
    // With no entry for the account there is no limit to check against, so the dispatch is refused
    // as if it were full.
    if (context == routingState.accounts.end())
        refuseDispatch(accountLimitReached);
    const auto tasks = std::ranges::count_if(state_.store.value().items, [&](const WorkItem& other) {
        return dispatchRules::occupiesAccount(other, dispatch.task, account);
    });
    const auto continuations =
        std::ranges::count_if(state_.possibleContinuations, [&](const ContinuationAction& each) {
            return dispatchRules::continuationOccupies(each, account);
        });
    // Tasks and continuations share one limit: at a maximum of 2, one of each already refuses,
    // while a single task leaves room.
    if (static_cast<std::int64_t>(tasks + continuations) >= context->maximumConcurrentTasks)
        refuseDispatch(accountLimitReached);
}

// Requires `dispatch.handoff` to be set. Looks at the source chat once more so that work does not
// move away from a chat that may still be busy.
asio::awaitable<void> DispatchAdmission::checkHandoffPreflight(const DispatchContext& dispatch) {
    const CodexWorkState source =
        co_await with_.chats.observe(dispatch.handoff->sourceThread, dispatch.configuration);
    if (mayBeWorking(source))
        refuseDispatch(sourceChangedDuringPreflight);
    const auto& runs = dispatch.task.runs;
    // The source must still be at the turn the last run recorded; a newer one means it went on
    // after that. A task without runs has no turn to compare, so the phase check alone decides.
    if (!runs.empty() && runs.back().delivery.observedTurn != source.thread.latestTurn)
        refuseDispatch(sourceChangedDuringPreflight);
}

} // namespace corvane
