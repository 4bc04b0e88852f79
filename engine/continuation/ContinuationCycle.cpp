#include "engine/continuation/ContinuationEngine.hpp"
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

asio::awaitable<void> ContinuationEngine::tick() {
    return onStrand([this]() -> asio::awaitable<void> { co_await runCycle(); });
}

asio::awaitable<void> ContinuationEngine::recover() {
    return onStrand([this]() -> asio::awaitable<void> {
        recoveryRequested_ = true;
        co_await runCycle();
    });
}

template <class Predicate>
std::vector<ContinuationAction> ContinuationEngine::actionsWhere(Predicate predicate) const {
    // Only the matching actions are copied: the list only grows, and most of it has settled.
    std::vector<ContinuationAction> matching;
    for (const ContinuationAction& action : value_.actions) {
        if (predicate(action))
            matching.push_back(action);
    }
    return matching;
}

asio::awaitable<void> ContinuationEngine::runCycle() {
    if (!active_ || processing_ || !writable_)
        co_return;
    const RaisedFlag processing(processing_);
    if (recordsSinceCompaction_ >= compactionInterval)
        compactJournal();
    value_.heartbeat = clock_.now();
    // The steps report their own failures where the cycle goes on after them; anything else ends
    // the cycle with the failure as the issue.
    try {
        if (!co_await liftExpiredPause())
            co_return;
        const std::optional<ContinuationScan> scan = co_await discover();

        for (const ContinuationAction& action : actionsWhere(continuation::isInFlight)) {
            try {
                co_await confirm(action);
            } catch (...) {
                value_.issue = currentFailure();
            }
        }

        if (with_.workQueue)
            co_await tickWorkQueue();
        try {
            cancelEnrolled();
        } catch (...) {
            value_.issue = currentFailure();
            co_return;
        }

        if (value_.configuration.stopped) {
            value_.connection = continuation::backgroundStopped;
            co_return;
        }
        if (value_.configuration.paused) {
            value_.connection = backgroundPausedText;
            co_return;
        }

        if (scan && (value_.configuration.enabled || value_.configuration.cursorRecoveryEnabled == true)) {
            publishScan(*scan);
            value_.lastScan = clock_.now();
            if (!active_ || value_.configuration.stopped || value_.configuration.paused)
                co_return;
            armScanned(*scan);
        }

        if (recoveryRequested_ && scan) {
            recoveryRequested_ = false;
            try {
                clearRetryTimes();
            } catch (...) {
                value_.issue = currentFailure();
                co_return;
            }
        }

        // The state is tested first, so that the clock is read only for the few unsent actions.
        const auto due = [this](const ContinuationAction& action) {
            return isUnsent(action.state) && continuation::isDue(action, clock_.now());
        };
        for (const ContinuationAction& action : actionsWhere(due)) {
            try {
                co_await dispatch(action.id);
            } catch (...) {
                value_.issue = currentFailure();
                co_return;
            }
        }

        for (const ContinuationAction& action : actionsWhere(continuation::isSettling)) {
            try {
                co_await confirm(action);
            } catch (...) {
                value_.issue = currentFailure();
                co_return;
            }
        }
    } catch (...) {
        value_.issue = currentFailure();
    }
}

asio::awaitable<bool> ContinuationEngine::liftExpiredPause() {
    const ContinuationConfiguration& configuration = value_.configuration;
    if (!configuration.paused || !configuration.pauseUntil || *configuration.pauseUntil > clock_.now())
        co_return true;
    try {
        co_await perform(workerCommand::Pause{false});
    } catch (...) {
        value_.issue = currentFailure();
        co_return false;
    }
    co_return true;
}

asio::awaitable<std::optional<ContinuationScan>> ContinuationEngine::discover() {
    if (value_.configuration.paused || value_.configuration.stopped)
        co_return std::nullopt;
    std::optional<ContinuationScan> scan;
    try {
        scan = co_await with_.scan(value_.configuration);
    } catch (...) {
        activityChats_ = {discoveryPlaceholder()};
        value_.issue = currentFailure();
        value_.connection = discoveryUnavailableText;
        co_return std::nullopt;
    }
    activityChats_ = scan->threads;
    publishScan(*scan);
    value_.lastScan = clock_.now();
    co_return scan;
}

asio::awaitable<void> ContinuationEngine::tickWorkQueue() {
    AttachedWorkQueue& queue = *with_.workQueue;
    co_await queue.setExternalActivity(activityChats_, actionsWhere(continuation::isPossibleContinuation));
    co_await queue.tick(value_.configuration);
    value_.workQueue = co_await queue.snapshot(queuePage_);
    ownedThreads_ = co_await queue.ownedThreads();
    recoverySources_ = co_await queue.recoverySources();
}

void ContinuationEngine::cancelEnrolled() {
    if (ownedThreads_.empty())
        return;
    const auto enrolled = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && ownsThread(action.thread);
    };
    for (const ContinuationAction& action : actionsWhere(enrolled))
        update(action, ContinuationState::cancelled, std::string(continuation::enrolledInQueue));
}

void ContinuationEngine::armScanned(const ContinuationScan& scan) {
    try {
        for (const CodexThreadState& conversation : scan.threads) {
            if (conversation.known && conversation.failureID)
                armRecoveryNow(conversation);
        }
    } catch (...) {
        value_.issue = currentFailure();
        value_.connection = waitingForDiscoveryText;
    }
}

void ContinuationEngine::clearRetryTimes() {
    const auto held = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && action.retryAt && action.due <= clock_.now();
    };
    for (ContinuationAction action : actionsWhere(held)) {
        action.retryAt.reset();
        action.failures = 0;
        action.date = clock_.now();
        action.reason = recoveryRequestedText;
        record(action);
    }
}

void ContinuationEngine::publishScan(const ContinuationScan& scan) {
    std::vector<CodexThreadState> known;
    for (const CodexThreadState& conversation : scan.threads) {
        if (conversation.known)
            known.push_back(conversation);
    }
    value_.chats = std::move(known);
    value_.connection = scan.connection;
    value_.issue = scan.issue;
}

} // namespace corvane
