/*
 * Puts the engine's public operations on its strand and forwards each to the part that decides it.
 * An operation wraps its work in a coroutine lambda given to onStrand(), and the parts meet in one
 * shared state object, so they need no locks as long as they are reached this way. Where a work
 * queue is attached, the engine changes its own part first and tells the queue afterwards, because
 * the queue call may suspend and let other operations in. Errors from the parts pass through to
 * the caller, except inside a cycle, which records its steps' failures as the issue.
 */
#include "engine/continuation/ContinuationEngine.hpp"

#include "engine/continuation/ChatActivity.hpp"
#include "engine/continuation/ContinuationCycle.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/DeliveryConfirmation.hpp"
#include "engine/continuation/DueDispatch.hpp"
#include "engine/continuation/RecoveryArming.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"
#include "engine/continuation/WorkerCommandHandler.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/paths/AppPaths.hpp"

#include <utility>

namespace corvane {

// The shared state and the parts, each built after those it asks.
struct ContinuationEngine::Parts {
    // Stores references to the ports and to sibling members, so the ports must outlive this object
    // and it must stay where it was built.
    Parts(ContinuationJournal journal, const AppPaths& paths, const ContinuationConfiguration& initial,
          const EngineFacilities& facilities, const ContinuationPorts& with)
        : state(std::move(journal), paths, initial, facilities)
        , ownership(state, with.workQueue.get())
        , activity(state)
        , confirmation(state, with)
        , arming(state, with, ownership)
        , dispatch(state, with, ownership, activity)
        , commands(state, with, ownership, activity, arming)
        , cycle(state, with, ownership, activity, confirmation, arming, dispatch, commands) {}

    // Members are built in this order and destroyed in reverse, whatever the initializer list
    // says. Each part takes references to earlier ones, so a new part belongs after everything it
    // uses; cycle uses all the others and comes last.
    ContinuationEngineState state;
    WorkQueueOwnership ownership;
    ChatActivity activity;
    DeliveryConfirmation confirmation;
    RecoveryArming arming;
    DueDispatch dispatch;
    WorkerCommandHandler commands;
    ContinuationCycle cycle;
};

// Parts keeps a reference to with_, not to the ports parameter, which is moved from here. This
// works because the class declares with_ before parts_: it is built first and destroyed last.
ContinuationEngine::ContinuationEngine(const asio::any_io_executor& executor, ContinuationJournal journal,
                                       const AppPaths& paths, const ContinuationConfiguration& initial,
                                       const EngineFacilities& facilities, ContinuationPorts ports)
    : Actor(executor)
    , with_(std::move(ports))
    , parts_(std::make_unique<Parts>(std::move(journal), paths, initial, facilities, with_)) {}

// Defaulted here and not in the header because unique_ptr can delete Parts only where the type is
// complete.
ContinuationEngine::~ContinuationEngine() = default;

asio::awaitable<WorkerSnapshot> ContinuationEngine::snapshot() {
    return onStrand(
        [this]() -> asio::awaitable<WorkerSnapshot> { co_return parts_->state.store().published(); });
}

asio::awaitable<void> ContinuationEngine::activateForApp(std::optional<bool> paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        // Edits a copy, so a failing adopt() leaves the configuration in use as it was. This
        // clears only the stopped flag; an engine that shutdown() made inactive stays inactive.
        ContinuationConfiguration configuration = parts_->state.store().configuration();
        configuration.stopped = false;
        if (paused) {
            configuration.paused = *paused;
            // An old end time must not outlive the new choice. If a pause set now kept a
            // pauseUntil of 10:00, the first cycle at or after 10:00 would lift it.
            configuration.pauseUntil.reset();
        }
        parts_->state.store().adopt(configuration);
        // With no co_await in the body, this statement is what makes the lambda a coroutine that
        // yields an awaitable.
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        // Both changes are made before the first wait, so whatever runs while the queue call is
        // suspended already finds the engine inactive and stopped.
        parts_->state.deactivate();
        parts_->state.store().stop();
        if (with_.workQueue)
            co_await with_.workQueue->invalidatePreflight();
    });
}

asio::awaitable<void> ContinuationEngine::policyUpdate(bool begin) {
    return onStrand([this, begin]() -> asio::awaitable<void> {
        // Counted here before the queue is told, so a dispatch that resumes during the queue's
        // wait already sees the new boundary.
        parts_->dispatch.policyUpdate(begin);
        if (with_.workQueue)
            co_await with_.workQueue->policyUpdate(begin);
    });
}

// The body is visible only in this file, so callers link against the explicit instantiations
// below. A new command type needs its own line there, or its use fails at link time.
template <ContinuationCommand Case>
asio::awaitable<WorkerSnapshot> ContinuationEngine::command(Case command) {
    // The command is moved into the lambda because this function returns before the body runs, and
    // a reference to its parameter would dangle. The lambda is mutable so that the command can be
    // moved out again.
    return onStrand([this, command = std::move(command)]() mutable -> asio::awaitable<WorkerSnapshot> {
        co_return co_await parts_->commands.perform(std::move(command));
    });
}

// Every command the engine owns.
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Snapshot);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Discover);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Configure);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Send);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Schedule);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Cancel);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::ResolveContinuation);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Expedite);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Pause);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::PauseUntil);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Stop);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Resume);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::CancelApproval);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::ApprovalShown);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::ShowDashboard);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::Work);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::WorkPage);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::WorkCurrent);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::WorkAssigned);
template asio::awaitable<WorkerSnapshot> ContinuationEngine::command(workerCommand::WorkHistory);

asio::awaitable<void> ContinuationEngine::recover() {
    return onStrand([this]() -> asio::awaitable<void> {
        // Set before the cycle starts so that this very cycle can serve it. If run() returns at
        // once or its discovery fails, the request stays set until a cycle with a scan reaches it.
        parts_->arming.requestRecovery();
        co_await parts_->cycle.run();
    });
}

asio::awaitable<void> ContinuationEngine::tick() {
    return onStrand([this]() -> asio::awaitable<void> { co_await parts_->cycle.run(); });
}

asio::awaitable<void> ContinuationEngine::reportPowerAssertion(bool held) {
    return onStrand([this, held]() -> asio::awaitable<void> {
        parts_->state.store().setPowerAssertion(held);
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::setWorkInteractive(bool interactive) {
    return onStrand([this, interactive]() -> asio::awaitable<void> {
        parts_->dispatch.setInteractive(interactive);
        if (with_.workQueue)
            co_await with_.workQueue->setInteractive(interactive);
    });
}

asio::awaitable<void> ContinuationEngine::armRecovery(CodexThreadState conversation) {
    return onStrand([this, conversation = std::move(conversation)]() -> asio::awaitable<void> {
        parts_->arming.arm(conversation);
        co_return;
    });
}

asio::awaitable<ContinuationEngine::Flags> ContinuationEngine::flags() {
    return onStrand([this]() -> asio::awaitable<Flags> {
        // Gathered without a wait, so the values belong to one moment on the strand. While a cycle
        // is suspended, processing reads true here.
        co_return Flags{.active = parts_->state.active(),
                        .processing = parts_->cycle.processing(),
                        .writable = parts_->state.store().writable(),
                        .recoveryRequested = parts_->arming.recoveryRequested(),
                        .queueCommandInFlight = parts_->ownership.changing(),
                        .interactive = parts_->dispatch.interactive(),
                        .queuePage = parts_->commands.queuePage(),
                        .policyUpdates = parts_->dispatch.policyUpdates(),
                        .admissionGeneration = parts_->dispatch.admissionGeneration(),
                        .heartbeat = parts_->state.store().value().heartbeat};
    });
}

asio::awaitable<void> ContinuationEngine::dispatchDue(Uuid id) {
    // Does not go through the cycle, so it neither tests nor raises the processing flag and may
    // run while a cycle waits. A failure reaches the caller instead of becoming the issue here.
    return onStrand([this, id]() -> asio::awaitable<void> { co_await parts_->dispatch.dispatch(id); });
}

asio::awaitable<void> ContinuationEngine::confirmDelivery(ContinuationAction action) {
    return onStrand([this, action = std::move(action)]() -> asio::awaitable<void> {
        co_await parts_->confirmation.confirm(action);
    });
}

} // namespace corvane
