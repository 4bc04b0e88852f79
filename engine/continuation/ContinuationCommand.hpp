#pragma once

#include "domain/core/OneOf.hpp"
#include "domain/worker/WorkerCommand.hpp"

namespace corvane {

// The worker commands the continuation engine performs: its snapshot and discovery, the
// configuration and the pause family, the owner's sends and their planned actions, the answers to
// the retired approval automation and the dashboard request, and the work queue's commands and
// queries, which it forwards to an attached queue. The application's worker procedures perform
// the others, so a command the engine does not own cannot be handed to it.
template <class Case>
concept ContinuationCommand =
    OneOf<Case, workerCommand::Snapshot, workerCommand::Discover, workerCommand::Configure,
          workerCommand::Send, workerCommand::Schedule, workerCommand::Cancel,
          workerCommand::ResolveContinuation, workerCommand::Expedite, workerCommand::Pause,
          workerCommand::PauseUntil, workerCommand::Stop, workerCommand::Resume,
          workerCommand::CancelApproval, workerCommand::ApprovalShown, workerCommand::ShowDashboard,
          workerCommand::Work, workerCommand::WorkPage, workerCommand::WorkCurrent,
          workerCommand::WorkAssigned, workerCommand::WorkHistory>;

} // namespace corvane
