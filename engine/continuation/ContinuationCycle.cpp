/*
 * Runs one pass of the continuation worker as a fixed chain of steps that share the store, the
 * activity view and the ownership record. The scan from discover() is the value handed along:
 * without it the pass still confirms deliveries, ticks the queue and, unless paused or stopped,
 * dispatches due actions, but it arms nothing and serves no recovery request. A failed step leaves
 * its text as the store's issue, and its place in the chain decides whether the pass goes on.
 */
#include "engine/continuation/ContinuationCycle.hpp"

#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "engine/continuation/RaisedFlag.hpp"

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

// What the activity view holds after a failed discovery: one conversation nobody can vouch for.
CodexThreadState discoveryPlaceholder() {
    CodexThreadState placeholder = CodexThreadState::found("codex-status-unavailable").value();
    placeholder.known = false;
    return placeholder;
}

// Call it only inside a catch block: elsewhere std::current_exception() is null and there is no
// failure to describe.
std::string currentFailure() {
    return continuation::failureDescription(std::current_exception());
}

} // namespace

asio::awaitable<void> ContinuationCycle::run() {
    if (!state_.active() || processing_ || !state_.store().writable())
        co_return;
    // Stays in scope across the waits below, so a second run() that starts while this one is
    // suspended leaves at the test above.
    const RaisedFlag processing(processing_);
    state_.store().compactWhenDue();
    state_.store().beat();
    // The steps report their own failures where the cycle goes on after them; anything else ends
    // the cycle with the failure as the issue.
    try {
        if (!co_await liftExpiredPause())
            co_return;
        const std::optional<ContinuationScan> scan = co_await discover();

        // Runs even when paused, stopped or without a scan. A failure moves on to the next action,
        // so one bad confirmation does not hold up the others.
        for (const ContinuationAction& action : state_.store().actionsWhere(continuation::isInFlight)) {
            try {
                co_await confirmation_.confirm(action);
            } catch (...) {
                state_.store().setIssue(currentFailure());
            }
        }

        // Has no handler of its own: an exception here lands in the outer catch, so nothing is
        // cancelled, armed or dispatched in this pass.
        if (with_.workQueue)
            co_await tickWorkQueue();
        // Relies on the ownership tickWorkQueue() has just refreshed and must precede the
        // dispatch. If it fails the pass ends, because an action of a chat the queue owns could
        // still be unsent and go out below.
        try {
            ownership_.cancelEnrolled();
        } catch (...) {
            state_.store().setIssue(currentFailure());
            co_return;
        }

        // Read after the waits above, during which a command may have changed the configuration.
        // With both flags set the connection reads as stopped, not paused.
        if (state_.store().configuration().stopped) {
            state_.store().setConnection(continuation::backgroundStopped);
            co_return;
        }
        if (state_.store().configuration().paused) {
            state_.store().setConnection(backgroundPausedText);
            co_return;
        }

        if (scan && (state_.store().configuration().enabled ||
                     state_.store().configuration().cursorRecoveryEnabled == true)) {
            state_.store().publishScan(*scan);
            state_.store().markScanned();
            if (!state_.active() || state_.store().configuration().stopped ||
                state_.store().configuration().paused)
                co_return;
            armScanned(*scan);
        }

        if (scan) {
            try {
                arming_.serveRecoveryRequest();
            } catch (...) {
                state_.store().setIssue(currentFailure());
                co_return;
            }
        }

        // The state is tested first, so that the clock is read only for the few unsent actions.
        const auto due = [this](const ContinuationAction& action) {
            return isUnsent(action.state) && continuation::isDue(action, state_.store().clock().now());
        };
        // Only the id is passed on, so dispatch() does not depend on the state seen at selection,
        // which may change while an earlier dispatch waits. The first failure leaves the remaining
        // due actions for a later pass.
        for (const ContinuationAction& action : state_.store().actionsWhere(due)) {
            try {
                co_await dispatch_.dispatch(action.id);
            } catch (...) {
                state_.store().setIssue(currentFailure());
                co_return;
            }
        }

        // Selected after the dispatches, so it sees the states they left. Unlike in the first
        // confirmation loop, one failure ends the pass.
        for (const ContinuationAction& action : state_.store().actionsWhere(continuation::isSettling)) {
            try {
                co_await confirmation_.confirm(action);
            } catch (...) {
                state_.store().setIssue(currentFailure());
                co_return;
            }
        }
    } catch (...) {
        state_.store().setIssue(currentFailure());
    }
}

asio::awaitable<bool> ContinuationCycle::liftExpiredPause() {
    const ContinuationConfiguration& configuration = state_.store().configuration();
    // A pause without an end time stays, and so does one whose end is strictly later than now.
    // With pauseUntil at 10:00, a pass at 09:59 keeps the pause and one at exactly 10:00 lifts it.
    if (!configuration.paused || !configuration.pauseUntil ||
        *configuration.pauseUntil > state_.store().clock().now())
        co_return true;
    try {
        co_await commands_.perform(workerCommand::Pause{false});
    } catch (...) {
        state_.store().setIssue(currentFailure());
        co_return false;
    }
    co_return true;
}

asio::awaitable<std::optional<ContinuationScan>> ContinuationCycle::discover() {
    if (state_.store().configuration().paused || state_.store().configuration().stopped)
        co_return std::nullopt;
    std::optional<ContinuationScan> scan;
    try {
        scan = co_await with_.chats->scan(state_.store().configuration());
    } catch (...) {
        activity_.observe({discoveryPlaceholder()});
        state_.store().setIssue(currentFailure());
        state_.store().setConnection(discoveryUnavailableText);
        co_return std::nullopt;
    }
    activity_.observe(scan->threads);
    // Outside the handler above, so a failure to publish is not shown as unavailable discovery; it
    // reaches the outer catch in run() and ends the pass.
    state_.store().publishScan(*scan);
    state_.store().markScanned();
    co_return scan;
}

asio::awaitable<void> ContinuationCycle::tickWorkQueue() {
    AttachedWorkQueue& queue = *with_.workQueue;
    // The order matters: the queue gets the outside activity before it plans its tick, the
    // snapshot shows the tick's result, and ownership is refreshed last for the cancelling that
    // follows in run().
    co_await queue.setExternalActivity(activity_.chats(),
                                       state_.store().actionsWhere(continuation::isPossibleContinuation));
    co_await queue.tick(state_.store().configuration());
    state_.store().setWorkQueue(co_await queue.snapshot(commands_.queuePage()));
    co_await ownership_.refresh(queue);
}

void ContinuationCycle::armScanned(const ContinuationScan& scan) {
    // The first failure skips the remaining conversations but is not rethrown, so run() still goes
    // on to the recovery request and the dispatch.
    try {
        for (const CodexThreadState& conversation : scan.threads) {
            if (conversation.known && conversation.failureID)
                arming_.arm(conversation);
        }
    } catch (...) {
        state_.store().setIssue(currentFailure());
        state_.store().setConnection(waitingForDiscoveryText);
    }
}

} // namespace corvane
