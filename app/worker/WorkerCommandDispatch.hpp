#pragma once

#include "app/WorkerCommandGates.hpp"
#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/WorkerProcedureHost.hpp"
#include "app/worker/WorkerServices.hpp"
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
#include <string_view>

namespace corvane {

class WorkerProcedures;

// The worker procedures the command table routes to, over the runtime as their host: the Codex
// desktop connection and chat preparation, the configuration override, the pause that follows the
// application's, the work queue's configuration, the Cursor and the routing commands, each with
// the gates of its own, and the continuation engine's commands. It holds the command gates: it sets
// the flags of the commands that have one, and the policy change clears them.
//
// Main thread only. The runtime owns it and keeps itself while a command runs; the host is held
// weakly, so that the dispatcher does not keep its owner.
class WorkerCommandDispatch {
public:
    // The texts of the procedures' own gates.
    static constexpr std::string_view connectionChanging = "Codex connection is already changing";
    static constexpr std::string_view chatSetupWaits = "Codex chat setup waits for an idle, unlocked desktop";
    static constexpr std::string_view cursorUnavailable = "Cursor setup is unavailable";
    static constexpr std::string_view approvalsOff = "Turn on Cursor approval assistance before this check";
    static constexpr std::string_view accountPolicyUnavailable = "Account policy is unavailable";
    static constexpr std::string_view routingUnavailable = "Account routing unavailable";

    WorkerCommandDispatch(std::weak_ptr<WorkerProcedureHost> host, WorkerServices services);
    WorkerCommandDispatch(const WorkerCommandDispatch&) = delete;
    WorkerCommandDispatch& operator=(const WorkerCommandDispatch&) = delete;

    WorkerCommandGates& gates() { return gates_; }
    // Throws the first refusal of the gates; the worker is available while the runtime has an
    // engine and is not stopping.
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
        const std::shared_ptr<ContinuationEngine> engine = host()->engine();
        co_await followPause(paused);
        co_return co_await engine->command(std::move(command));
    }

    // Performed by the continuation engine, which the command keeps.
    template <ContinuationCommand Case>
    boost::asio::awaitable<WorkerSnapshot> engineCommand(Case command) {
        const std::shared_ptr<ContinuationEngine> engine = host()->engine();
        co_return co_await engine->command(std::move(command));
    }

    // Runs the procedure inside a policy change: opens it (the continuation engine's count of open
    // policy changes and, where the change says so, the gates' `nativePolicyUpdates` with the
    // native adapters paused), awaits the procedure, and closes it on success and on failure
    // alike: the native count is lowered and the adapters resume only when no change is left open
    // and the runtime does not wish to pause, the engine's count is lowered, then the command's
    // flag is cleared. A failure of the procedure is rethrown after the close. Closing awaits, so
    // no destructor can do it.
    boost::asio::awaitable<WorkerSnapshot>
    inPolicyChange(PolicyChange change, std::function<boost::asio::awaitable<WorkerSnapshot>()> procedure);

private:
    // The runtime, which a command under way keeps.
    std::shared_ptr<WorkerProcedureHost> host() const;
    boost::asio::awaitable<void> followPause(bool paused);
    // The procedures of this command, over the runtime as their host.
    std::shared_ptr<const WorkerProcedures> procedures() const;

    std::weak_ptr<WorkerProcedureHost> host_;
    WorkerServices services_;
    WorkerCommandGates gates_;
};

} // namespace corvane
