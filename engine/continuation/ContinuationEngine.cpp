#include "engine/continuation/ContinuationEngine.hpp"

#include "engine/continuation/ContinuationCycle.hpp"
#include "engine/continuation/DeliveryConfirmation.hpp"
#include "engine/continuation/DueDispatch.hpp"
#include "engine/continuation/RecoveryArming.hpp"
#include "engine/continuation/WorkerCommandHandler.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

ContinuationEngine::ContinuationEngine(const asio::any_io_executor& executor, ContinuationJournal journal,
                                       const AppPaths& paths, const ContinuationConfiguration& initial,
                                       const EngineFacilities& facilities, ContinuationPorts ports)
    : Actor(executor)
    , with_(std::move(ports))
    , state_(std::move(journal), paths, initial, facilities) {
    if (with_.workQueue) {
        state_.ownedThreads = with_.workQueue->initialOwnedThreads();
        state_.recoverySources = with_.workQueue->initialRecoverySources();
    }
}

ContinuationEngine::~ContinuationEngine() = default;

asio::awaitable<WorkerSnapshot> ContinuationEngine::snapshot() {
    return onStrand([this]() -> asio::awaitable<WorkerSnapshot> { co_return state_.store.published(); });
}

asio::awaitable<void> ContinuationEngine::activateForApp(std::optional<bool> paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        ContinuationConfiguration configuration = state_.store.configuration();
        configuration.stopped = false;
        if (paused) {
            configuration.paused = *paused;
            configuration.pauseUntil.reset();
        }
        state_.store.adopt(configuration);
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        state_.active = false;
        state_.store.stop();
        if (with_.workQueue)
            co_await with_.workQueue->invalidatePreflight();
    });
}

asio::awaitable<void> ContinuationEngine::policyUpdate(bool begin) {
    return onStrand([this, begin]() -> asio::awaitable<void> {
        state_.policyUpdates = std::max<std::int64_t>(0, state_.policyUpdates + (begin ? 1 : -1));
        ++state_.admissionGeneration;
        if (with_.workQueue)
            co_await with_.workQueue->policyUpdate(begin);
    });
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::command(WorkerCommand command) {
    return onStrand([this, command = std::move(command)]() mutable -> asio::awaitable<WorkerSnapshot> {
        WorkerCommandHandler commands(state_, with_);
        co_return co_await commands.perform(std::move(command));
    });
}

asio::awaitable<void> ContinuationEngine::recover() {
    return onStrand([this]() -> asio::awaitable<void> {
        state_.recoveryRequested = true;
        ContinuationCycle cycle(state_, with_);
        co_await cycle.run();
    });
}

asio::awaitable<void> ContinuationEngine::tick() {
    return onStrand([this]() -> asio::awaitable<void> {
        ContinuationCycle cycle(state_, with_);
        co_await cycle.run();
    });
}

asio::awaitable<void> ContinuationEngine::reportPowerAssertion(bool held) {
    return onStrand([this, held]() -> asio::awaitable<void> {
        state_.store.setPowerAssertion(held);
        co_return;
    });
}

asio::awaitable<void> ContinuationEngine::setWorkInteractive(bool interactive) {
    return onStrand([this, interactive]() -> asio::awaitable<void> {
        if (interactive != state_.interactive)
            ++state_.admissionGeneration;
        state_.interactive = interactive;
        if (with_.workQueue)
            co_await with_.workQueue->setInteractive(interactive);
    });
}

asio::awaitable<void> ContinuationEngine::armRecovery(CodexThreadState conversation) {
    return onStrand([this, conversation = std::move(conversation)]() -> asio::awaitable<void> {
        RecoveryArming(state_, with_).arm(conversation);
        co_return;
    });
}

asio::awaitable<ContinuationEngine::Flags> ContinuationEngine::flags() {
    return onStrand([this]() -> asio::awaitable<Flags> {
        co_return Flags{.active = state_.active,
                        .processing = state_.processing,
                        .writable = state_.store.writable(),
                        .recoveryRequested = state_.recoveryRequested,
                        .queueCommandInFlight = state_.queueCommandInFlight,
                        .interactive = state_.interactive,
                        .queuePage = state_.queuePage,
                        .policyUpdates = state_.policyUpdates,
                        .admissionGeneration = state_.admissionGeneration,
                        .heartbeat = state_.store.value().heartbeat};
    });
}

asio::awaitable<void> ContinuationEngine::dispatchDue(Uuid id) {
    return onStrand([this, id]() -> asio::awaitable<void> {
        DueDispatch dispatch(state_, with_);
        co_await dispatch.dispatch(id);
    });
}

asio::awaitable<void> ContinuationEngine::confirmDelivery(ContinuationAction action) {
    return onStrand([this, action = std::move(action)]() -> asio::awaitable<void> {
        DeliveryConfirmation confirmation(state_, with_);
        co_await confirmation.confirm(action);
    });
}

} // namespace corvane
