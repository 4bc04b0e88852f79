#pragma once

#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

namespace corvane {

class WorkerProcedures;

// The dispatch of one worker command: one visit holds it to the runtime's gates (the approval
// check starting, the release scope, the runtime's availability and the command's own) and hands
// it to what performs it: the pause family, the configuration override, the work queue, the Cursor
// commands, the procedures inside their policy change, or the continuation engine. It sets the
// runtime's flags for the commands that have one; the policy change clears them.
//
// Main thread only. Made for one command; it keeps the runtime while the command runs.
class WorkerCommandDispatch {
public:
    explicit WorkerCommandDispatch(std::shared_ptr<WorkerRuntime> runtime);

    // The command's answer before the runtime completes it; throws the refusal of a gate or the
    // failure of what performed the command.
    boost::asio::awaitable<WorkerSnapshot> dispatch(WorkerCommand command);

private:
    // Throws the first refusal: the approval check starting (unless the command is admitted
    // meanwhile), the release scope, then the runtime's availability.
    void requireGates(const WorkerCommand& command, bool admittedDuringApprovalCheck) const;
    boost::asio::awaitable<WorkerSnapshot> connectDesktop();
    boost::asio::awaitable<WorkerSnapshot> prepareDesktopChat(workerCommand::PrepareCodexDesktopChat command);
    boost::asio::awaitable<WorkerSnapshot> configureEngine(ContinuationConfiguration configuration);
    boost::asio::awaitable<WorkerSnapshot> pauseFamily(bool paused, WorkerCommand command);
    boost::asio::awaitable<WorkerSnapshot> performCursor(CursorCommand command);
    boost::asio::awaitable<WorkerSnapshot> performWork(WorkerCommand command);
    boost::asio::awaitable<WorkerSnapshot> performRouting(RoutingCommand command);
    // The procedure inside the policy change.
    boost::asio::awaitable<WorkerSnapshot>
    inPolicyChange(PolicyChange change, std::function<boost::asio::awaitable<WorkerSnapshot>()> procedure);
    // The procedures of this command, over the runtime as their host.
    std::shared_ptr<const WorkerProcedures> procedures() const;

    std::shared_ptr<WorkerRuntime> runtime_;
    WorkerRuntime::Guards& guards_;
};

} // namespace corvane
