// The procedures behind the commands that take over the Codex desktop, change routing policy or
// run the Cursor approval check: every routing command, the Cursor approval check, and the Codex
// desktop connection and chat preparation. Dispatch reaches each one with its own command, after
// its gates, inside the policy-change bracket.
#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/automation/CodexDesktopConnection.hpp"
#include "app/worker/CodexDesktopProcedures.hpp"
#include "app/worker/CursorProcedures.hpp"
#include "app/worker/RoutingProcedures.hpp"
#include "app/worker/RuntimeProcedureHost.hpp"
#include "app/worker/WorkerRuntime.hpp"

#include <filesystem>
#include <memory>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The Codex desktop procedures over the runtime's desktop, whose connection step and chat opener
// they are given. Built outside the coroutine: GCC 12 destroys the temporaries of an aggregate
// initialised inside one twice.
CodexDesktopProcedures codexDesktopProcedures(std::shared_ptr<WorkerProcedureHost> host,
                                              const WorkerRuntime::Services& services,
                                              const std::filesystem::path& preparations) {
    const auto connection = std::make_shared<CodexDesktopConnection>(
        CodexDesktopConnection::Services{.desktop = services.desktop,
                                         .clock = services.facilities.clock,
                                         .supportFolder = services.paths.root()});
    const auto opener = std::make_shared<CodexDesktopChatOpener>(services.desktop, services.blocking);
    return CodexDesktopProcedures(
        std::move(host),
        CodexDesktopProcedures::Services{
            .desktop = services.desktop,
            .clock = services.facilities.clock,
            .connect =
                [connection](std::string home, std::string executable, CodexDesktopConnection::Recheck gate) {
                    return connection->connect(std::move(home), std::move(executable), std::move(gate));
                },
            .openProject =
                [opener](std::string workspace, std::string home, std::string executable,
                         CodexDesktopChatOpener::Confirm confirm) {
                    return opener->openCodexDesktopProject(std::move(workspace), std::move(home),
                                                           std::move(executable), std::move(confirm));
                },
            .preparations = CodexDesktopPreparationStore(preparations),
            .blocking = services.blocking,
            .owner = services.facilities.user.uid});
}

RoutingProcedures routingProcedures(std::shared_ptr<WorkerProcedureHost> host,
                                    const WorkerRuntime::Services& services) {
    return RoutingProcedures(std::move(host),
                             RoutingProcedures::Services{.clock = services.facilities.clock,
                                                         .owner = services.facilities.user.uid,
                                                         .blocking = services.blocking});
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::routingProcedure(RoutingCommand command) {
    RoutingProcedures procedures =
        routingProcedures(std::make_shared<RuntimeProcedureHost>(shared_from_this()), services_);
    co_return co_await procedures.perform(std::move(command));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::approvalCheck(cursorCommand::ApprovalTest test) {
    CursorProcedures procedures(std::make_shared<RuntimeProcedureHost>(shared_from_this()),
                                CursorProcedures::Services{services_.desktop.session});
    co_return co_await procedures.approvalCheck(std::move(test));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::desktopConnection() {
    CodexDesktopProcedures desktop = codexDesktopProcedures(
        std::make_shared<RuntimeProcedureHost>(shared_from_this()), services_, desktopPreparationsURL());
    co_return co_await desktop.connect();
}

asio::awaitable<WorkerSnapshot>
WorkerRuntime::desktopChatPreparation(workerCommand::PrepareCodexDesktopChat preparation) {
    CodexDesktopProcedures desktop = codexDesktopProcedures(
        std::make_shared<RuntimeProcedureHost>(shared_from_this()), services_, desktopPreparationsURL());
    co_return co_await desktop.prepare(std::move(preparation.workspace), preparation.reservationID);
}

} // namespace corvane
