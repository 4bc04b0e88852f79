#include "engine/continuation/ContinuationCycle.hpp"

#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "engine/continuation/DeliveryConfirmation.hpp"
#include "engine/continuation/DueDispatch.hpp"
#include "engine/continuation/RaisedFlag.hpp"
#include "engine/continuation/RecoveryArming.hpp"
#include "engine/continuation/WorkerCommandHandler.hpp"

#include <exception>
#include <string>
#include <utility>

namespace corvane {
namespace {

const std::string discoveryUnavailableText =
    "Discovery unavailable; existing submissions are reconciled independently";
const std::string waitingForDiscoveryText =
    "Waiting for Codex discovery; existing actions are checked separately";
const std::string backgroundPausedText = "Background work is paused";
const std::string recoveryRequestedText = "Recovery requested; eligibility will be checked before retry";

// What the activity view holds after a failed discovery: one conversation nobody can vouch for.
CodexThreadState discoveryPlaceholder() {
    CodexThreadState placeholder{.id = "codex-status-unavailable"};
    placeholder.known = false;
    return placeholder;
}

std::string currentFailure() {
    return continuation::failureDescription(std::current_exception());
}

} // namespace

asio::awaitable<void> ContinuationCycle::run() {
    if (!state_.active || state_.processing || !state_.store.writable())
        co_return;
    const RaisedFlag processing(state_.processing);
    state_.store.compactWhenDue();
    state_.store.beat();
    // The steps report their own failures where the cycle goes on after them; anything else ends
    // the cycle with the failure as the issue.
    try {
        if (!co_await liftExpiredPause())
            co_return;
        const std::optional<ContinuationScan> scan = co_await discover();

        for (const ContinuationAction& action : state_.store.actionsWhere(continuation::isInFlight)) {
            try {
                DeliveryConfirmation confirmation(state_, with_);
                co_await confirmation.confirm(action);
            } catch (...) {
                state_.store.setIssue(currentFailure());
            }
        }

        if (with_.workQueue)
            co_await tickWorkQueue();
        try {
            state_.cancelEnrolled();
        } catch (...) {
            state_.store.setIssue(currentFailure());
            co_return;
        }

        if (state_.store.configuration().stopped) {
            state_.store.setConnection(continuation::backgroundStopped);
            co_return;
        }
        if (state_.store.configuration().paused) {
            state_.store.setConnection(backgroundPausedText);
            co_return;
        }

        if (scan && (state_.store.configuration().enabled ||
                     state_.store.configuration().cursorRecoveryEnabled == true)) {
            state_.store.publishScan(*scan);
            state_.store.markScanned();
            if (!state_.active || state_.store.configuration().stopped || state_.store.configuration().paused)
                co_return;
            armScanned(*scan);
        }

        if (state_.recoveryRequested && scan) {
            state_.recoveryRequested = false;
            try {
                clearRetryTimes();
            } catch (...) {
                state_.store.setIssue(currentFailure());
                co_return;
            }
        }

        // The state is tested first, so that the clock is read only for the few unsent actions.
        const auto due = [this](const ContinuationAction& action) {
            return isUnsent(action.state) && continuation::isDue(action, state_.store.clock().now());
        };
        for (const ContinuationAction& action : state_.store.actionsWhere(due)) {
            try {
                DueDispatch dueDispatch(state_, with_);
                co_await dueDispatch.dispatch(action.id);
            } catch (...) {
                state_.store.setIssue(currentFailure());
                co_return;
            }
        }

        for (const ContinuationAction& action : state_.store.actionsWhere(continuation::isSettling)) {
            try {
                DeliveryConfirmation confirmation(state_, with_);
                co_await confirmation.confirm(action);
            } catch (...) {
                state_.store.setIssue(currentFailure());
                co_return;
            }
        }
    } catch (...) {
        state_.store.setIssue(currentFailure());
    }
}

asio::awaitable<bool> ContinuationCycle::liftExpiredPause() {
    const ContinuationConfiguration& configuration = state_.store.configuration();
    if (!configuration.paused || !configuration.pauseUntil ||
        *configuration.pauseUntil > state_.store.clock().now())
        co_return true;
    try {
        WorkerCommandHandler commands(state_, with_);
        co_await commands.perform(workerCommand::Pause{false});
    } catch (...) {
        state_.store.setIssue(currentFailure());
        co_return false;
    }
    co_return true;
}

asio::awaitable<std::optional<ContinuationScan>> ContinuationCycle::discover() {
    if (state_.store.configuration().paused || state_.store.configuration().stopped)
        co_return std::nullopt;
    std::optional<ContinuationScan> scan;
    try {
        scan = co_await with_.chats->scan(state_.store.configuration());
    } catch (...) {
        state_.activityChats = {discoveryPlaceholder()};
        state_.store.setIssue(currentFailure());
        state_.store.setConnection(discoveryUnavailableText);
        co_return std::nullopt;
    }
    state_.activityChats = scan->threads;
    state_.store.publishScan(*scan);
    state_.store.markScanned();
    co_return scan;
}

asio::awaitable<void> ContinuationCycle::tickWorkQueue() {
    AttachedWorkQueue& queue = *with_.workQueue;
    co_await queue.setExternalActivity(state_.activityChats,
                                       state_.store.actionsWhere(continuation::isPossibleContinuation));
    co_await queue.tick(state_.store.configuration());
    state_.store.setWorkQueue(co_await queue.snapshot(state_.queuePage));
    state_.ownedThreads = co_await queue.ownedThreads();
    state_.recoverySources = co_await queue.recoverySources();
}

void ContinuationCycle::armScanned(const ContinuationScan& scan) {
    try {
        for (const CodexThreadState& conversation : scan.threads) {
            if (conversation.known && conversation.failureID)
                RecoveryArming(state_, with_).arm(conversation);
        }
    } catch (...) {
        state_.store.setIssue(currentFailure());
        state_.store.setConnection(waitingForDiscoveryText);
    }
}

void ContinuationCycle::clearRetryTimes() {
    const auto held = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && action.retryAt && action.due <= state_.store.clock().now();
    };
    for (ContinuationAction action : state_.store.actionsWhere(held)) {
        action.retryAt.reset();
        action.failures = 0;
        action.date = state_.store.clock().now();
        action.reason = recoveryRequestedText;
        state_.store.record(action);
    }
}

} // namespace corvane
