#pragma once

#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/continuation/ContinuationCommand.hpp"
#include "engine/continuation/ContinuationEngine.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

namespace corvane {

class WorkerProcedures;

// The worker procedures the command table routes to: the Codex desktop connection and chat
// preparation, the configuration override, the pause that follows the application's, the work
// queue's configuration, the Cursor and the routing commands, each with the gates of its own, and
// the continuation engine's commands. It sets the runtime's flags for the commands that have one;
// the policy change clears them.
//
// Main thread only. Made for one command; it keeps the runtime while the command runs.
class WorkerCommandDispatch {
public:
    explicit WorkerCommandDispatch(std::shared_ptr<WorkerRuntime> runtime);

    // Throws the first refusal of the runtime's gates.
    void requireGates(const WorkerCommand& command, bool admittedDuringApprovalCheck) const;

    boost::asio::awaitable<WorkerSnapshot> connectDesktop();
    boost::asio::awaitable<WorkerSnapshot> prepareDesktopChat(workerCommand::PrepareCodexDesktopChat command);
    // Pausing goes through the pause family and Cursor recovery through the Cursor command.
    boost::asio::awaitable<WorkerSnapshot> configure(ContinuationConfiguration configuration);
    boost::asio::awaitable<WorkerSnapshot> work(workerCommand::Work command);
    boost::asio::awaitable<WorkerSnapshot> cursor(CursorCommand command);
    boost::asio::awaitable<WorkerSnapshot> routing(RoutingCommand command);

    // The pause wish followed by the Cursor runtime and the native adapters, then the command
    // performed by the engine the command started on.
    template <ContinuationCommand Case>
    boost::asio::awaitable<WorkerSnapshot> pause(bool paused, Case command) {
        const std::shared_ptr<ContinuationEngine> engine = runtime_->engine_;
        co_await followPause(paused);
        co_return co_await engine->command(std::move(command));
    }

    // Performed by the continuation engine, which the command keeps.
    template <ContinuationCommand Case>
    boost::asio::awaitable<WorkerSnapshot> engineCommand(Case command) {
        const std::shared_ptr<ContinuationEngine> engine = runtime_->engine_;
        co_return co_await engine->command(std::move(command));
    }

private:
    boost::asio::awaitable<void> followPause(bool paused);
    // The procedure inside the policy change.
    boost::asio::awaitable<WorkerSnapshot>
    inPolicyChange(PolicyChange change, std::function<boost::asio::awaitable<WorkerSnapshot>()> procedure);
    // The procedures of this command, over the runtime as their host.
    std::shared_ptr<const WorkerProcedures> procedures() const;

    std::shared_ptr<WorkerRuntime> runtime_;
    WorkerCommandGates& guards_;
};

} // namespace corvane
