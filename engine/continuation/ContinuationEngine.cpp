#include "engine/continuation/ContinuationEngine.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {
namespace {

const std::string restartedDuringSubmissionText =
    "Corvane restarted during submission. Check the chat; this attempt will not be replayed.";
const std::string unsentRetryRestoredText = "Unsent retry restored after automatic resuming was disabled";
const std::string journalStoppedText = "Continuation stopped because its journal could not be saved: ";

// The restored form of an action a previous run left half done; nothing for any other action.
std::optional<ContinuationAction> restored(const ContinuationAction& action) {
    if (action.state == ContinuationState::dispatching) {
        ContinuationAction uncertain = action;
        uncertain.state = ContinuationState::uncertain;
        uncertain.reason = restartedDuringSubmissionText;
        return uncertain;
    }
    if (continuation::isCancelledOnlyByDisable(action)) {
        ContinuationAction waiting = action;
        waiting.state = ContinuationState::waiting;
        waiting.retryAt.reset();
        waiting.reason = unsentRetryRestoredText;
        return waiting;
    }
    return std::nullopt;
}

} // namespace

ContinuationEngine::ContinuationEngine(const asio::any_io_executor& executor, ContinuationJournal journal,
                                       const AppPaths& paths, const ContinuationConfiguration& initial,
                                       const Clock& clock, Collaborators collaborators)
    : Actor(executor)
    , journal_(std::move(journal))
    , clock_(clock)
    , with_(std::move(collaborators)) {
    if (with_.workQueue) {
        ownedThreads_ = with_.workQueue->initialOwnedThreads();
        recoverySources_ = with_.workQueue->initialRecoverySources();
    }
    journal_.migrate(paths, initial);
    ContinuationJournal::Contents contents = journal_.contents();
    value_ =
        WorkerSnapshot{.configuration = contents.configuration.value_or(initial), .heartbeat = clock_.now()};
    bool changed = false;
    for (const ContinuationAction& action : contents.actions) {
        if (auto restoredAction = restored(action)) {
            restoredAction->date = clock_.now();
            journal_.append(*restoredAction);
            changed = true;
        }
    }
    value_.actions = changed ? journal_.actions() : std::move(contents.actions);
    compactJournal();
}

void ContinuationEngine::compactJournal() {
    recordsSinceCompaction_ = 0;
    const std::unordered_set<Uuid> dropped = continuation::compactableActions(value_.actions);
    if (dropped.size() < compactionThreshold)
        return;
    try {
        journal_.compact(dropped);
    } catch (const std::exception&) {
        // The journal stays as it is, whole; the next compaction tries again.
        return;
    }
    std::erase_if(value_.actions,
                  [&](const ContinuationAction& action) { return dropped.contains(action.id); });
}

ContinuationEngine::~ContinuationEngine() = default;

asio::awaitable<WorkerSnapshot> ContinuationEngine::snapshot() {
    return onStrand([this]() -> asio::awaitable<WorkerSnapshot> { co_return published(); });
}

asio::awaitable<void> ContinuationEngine::activateForApp(std::optional<bool> paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        ContinuationConfiguration configuration = value_.configuration;
        configuration.stopped = false;
        if (paused) {
            configuration.paused = *paused;
            configuration.pauseUntil.reset();
        }
        adopt(configuration);
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        active_ = false;
        value_.configuration.stopped = true;
        if (with_.workQueue)
            co_await with_.workQueue->invalidatePreflight();
    });
}

asio::awaitable<void> ContinuationEngine::policyUpdate(bool begin) {
    return onStrand([this, begin]() -> asio::awaitable<void> {
        policyUpdates_ = std::max<std::int64_t>(0, policyUpdates_ + (begin ? 1 : -1));
        ++admissionGeneration_;
        if (with_.workQueue)
            co_await with_.workQueue->policyUpdate(begin);
    });
}

asio::awaitable<void> ContinuationEngine::reportPowerAssertion(bool held) {
    return onStrand([this, held]() -> asio::awaitable<void> {
        value_.powerAssertion = held;
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::setWorkInteractive(bool interactive) {
    return onStrand([this, interactive]() -> asio::awaitable<void> {
        if (interactive != interactive_)
            ++admissionGeneration_;
        interactive_ = interactive;
        if (with_.workQueue)
            co_await with_.workQueue->setInteractive(interactive);
    });
}

asio::awaitable<void> ContinuationEngine::armRecovery(CodexThreadState conversation) {
    return onStrand([this, conversation = std::move(conversation)]() -> asio::awaitable<void> {
        armRecoveryNow(conversation);
        co_return;
    });
}

asio::awaitable<ContinuationEngine::Flags> ContinuationEngine::flags() {
    return onStrand([this]() -> asio::awaitable<Flags> {
        co_return Flags{.active = active_,
                        .processing = processing_,
                        .writable = writable_,
                        .recoveryRequested = recoveryRequested_,
                        .queueCommandInFlight = queueCommandInFlight_,
                        .interactive = interactive_,
                        .queuePage = queuePage_,
                        .policyUpdates = policyUpdates_,
                        .admissionGeneration = admissionGeneration_,
                        .heartbeat = value_.heartbeat};
    });
}

void ContinuationEngine::adopt(const ContinuationConfiguration& configuration) {
    journal_.configure(configuration);
    value_.configuration = configuration;
}

WorkerSnapshot ContinuationEngine::published() const {
    WorkerSnapshot copy = value_;
    copy.heartbeat = clock_.now();
    return copy;
}

bool ContinuationEngine::ownsThread(std::string_view thread) const {
    return ownedThreads_.contains(text::canonicalKey(thread));
}

void ContinuationEngine::record(const ContinuationAction& action) {
    try {
        journal_.append(action);
    } catch (const std::exception& error) {
        writable_ = false;
        value_.issue = journalStoppedText + error.what();
        throw;
    }
    ++recordsSinceCompaction_;
    std::erase_if(value_.actions, [&](const ContinuationAction& stored) { return stored.id == action.id; });
    value_.actions.insert(value_.actions.begin(), action);
}

void ContinuationEngine::retryLater(const ContinuationAction& action, std::string reason) {
    ContinuationAction later = action;
    later.retryAt = clock_.now().advanced(continuation::retryDelaySeconds(action.failures));
    later.failures = action.failures + 1;
    later.state = ContinuationState::waiting;
    later.reason = std::move(reason);
    later.date = clock_.now();
    record(later);
}

std::optional<ContinuationAction> ContinuationEngine::lookUp(const Uuid& id) const {
    const auto found = std::ranges::find(value_.actions, id, &ContinuationAction::id);
    if (found == value_.actions.end())
        return std::nullopt;
    return *found;
}

bool ContinuationEngine::workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding) const {
    const auto overlap = [](const std::string& a, const std::string& b) {
        return WorkspaceOwnership::overlaps(a, b, platform::canonicalPath);
    };
    for (const CodexThreadState& other : activityChats_) {
        if (!text::canonicallyEqual(other.id, conversation.id) && other.mayHaveActiveWork() &&
            (!conversation.workspace || !other.workspace ||
             overlap(*conversation.workspace, *other.workspace))) {
            return true;
        }
    }
    for (const ContinuationAction& action : value_.actions) {
        if (action.id == excluding || text::canonicallyEqual(action.thread, conversation.id) ||
            !continuation::isPossibleContinuation(action)) {
            continue;
        }
        if (!conversation.workspace)
            return true;
        std::optional<std::string> workspace = action.workspace;
        if (!workspace && value_.chats) {
            const auto chat = std::ranges::find_if(*value_.chats, [&](const CodexThreadState& known) {
                return text::canonicallyEqual(known.id, action.thread);
            });
            if (chat != value_.chats->end())
                workspace = chat->workspace;
        }
        if (!workspace || overlap(*conversation.workspace, *workspace))
            return true;
    }
    return false;
}

void ContinuationEngine::update(const ContinuationAction& action, ContinuationState state,
                                std::string reason) {
    ContinuationAction changed = action;
    changed.state = state;
    changed.reason = std::move(reason);
    changed.date = clock_.now();
    record(changed);
}

} // namespace corvane
