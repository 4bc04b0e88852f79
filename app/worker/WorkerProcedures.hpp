#pragma once

#include "app/worker/WorkerProcedureHost.hpp"
#include "app/worker/WorkerServices.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace corvane {

// The procedures behind the commands that take over the Codex desktop, change routing policy or
// run the Cursor commands: every routing command, the Cursor commands with their approval check,
// and the Codex desktop connection and chat preparation, each built over the runtime as its host
// and the runtime's services. Dispatch reaches each one with its own command, after its gates,
// inside the policy change where the command has one.
//
// Main thread only. The object must outlive the procedures it runs.
class WorkerProcedures {
public:
    WorkerProcedures(std::shared_ptr<WorkerProcedureHost> host, WorkerServices services);

    boost::asio::awaitable<WorkerSnapshot> routing(RoutingCommand command) const;
    // Every Cursor command but the approval check.
    boost::asio::awaitable<WorkerSnapshot> cursor(CursorCommand command) const;
    boost::asio::awaitable<WorkerSnapshot> approvalCheck(cursorCommand::ApprovalTest test) const;
    boost::asio::awaitable<WorkerSnapshot> desktopConnection() const;
    boost::asio::awaitable<WorkerSnapshot>
    desktopChatPreparation(workerCommand::PrepareCodexDesktopChat preparation) const;

private:
    std::shared_ptr<WorkerProcedureHost> host_;
    WorkerServices services_;
};

} // namespace corvane
