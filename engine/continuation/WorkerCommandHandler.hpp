#pragma once

#include "domain/core/OneOf.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/continuation/ChatActivity.hpp"
#include "engine/continuation/ContinuationCommand.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/OwnerSend.hpp"
#include "engine/continuation/RecoveryArming.hpp"
#include "engine/continuation/WorkQueueOwnership.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>

namespace corvane {

namespace asio = boost::asio;

// Performs the owner's worker commands: refuses every command once the engine is inactive or
// its journal unwritable, invalidates an attached queue's preflight before a command that changes
// the configuration, and answers the snapshot with a fresh heartbeat. The queue's commands and
// queries are forwarded to the attached work queue, one command at a time.
class WorkerCommandHandler {
public:
    WorkerCommandHandler(ContinuationEngineState& state, const ContinuationPorts& with,
                         WorkQueueOwnership& ownership, ChatActivity& activity, RecoveryArming& arming)
        : state_(state)
        , with_(with)
        , ownership_(ownership)
        , activity_(activity)
        , arming_(arming)
        , owner_(state, with, ownership) {}
    WorkerCommandHandler(const WorkerCommandHandler&) = delete;
    WorkerCommandHandler& operator=(const WorkerCommandHandler&) = delete;

    // Fails with a Refusal or the error of the journal, a port or the attached queue.
    template <ContinuationCommand Case>
    asio::awaitable<WorkerSnapshot> perform(Case command) {
        co_await admit(OneOf<Case, workerCommand::Configure, workerCommand::Pause, workerCommand::PauseUntil,
                             workerCommand::Stop, workerCommand::Resume>);
        co_return co_await handle(command);
    }

    // The task offset of the queue's page the owner looks at, never below 0.
    std::int64_t queuePage() const { return queuePage_; }

private:
    // Refuses the command once the engine is inactive or its journal unwritable. A command that
    // changes the configuration invalidates an attached queue's preflight first, even when it is
    // refused afterwards.
    asio::awaitable<void> admit(bool changesConfiguration);

    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Snapshot&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Discover&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Configure& configure);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Send& request);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Schedule& schedule);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Cancel& cancel);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ResolveContinuation& resolve);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Expedite& expedite);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Pause& pause);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::PauseUntil& pause);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Stop&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Resume&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::CancelApproval&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ApprovalShown&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Work& work);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkPage& page);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkCurrent&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkAssigned& assigned);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkHistory& history);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ShowDashboard&);

    // After the queue accepted a command: its ownership, the enrolment pass, its page.
    asio::awaitable<void> refreshAfterQueueCommand();

    ContinuationEngineState& state_;
    const ContinuationPorts& with_;
    WorkQueueOwnership& ownership_;
    ChatActivity& activity_;
    RecoveryArming& arming_;
    OwnerSend owner_;
    std::int64_t queuePage_ = 0;
};

} // namespace corvane
