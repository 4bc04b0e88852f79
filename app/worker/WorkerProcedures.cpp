// The procedures behind the commands that take over the Codex desktop, change routing policy or
// run the Cursor approval check: the Codex desktop connection and chat preparation, every routing
// command and the Cursor approval check. They are reached only after dispatch's own gates, inside
// the policy-change bracket.
#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/automation/CodexDesktopConnection.hpp"
#include "app/worker/CodexDesktopProcedures.hpp"
#include "app/worker/CursorProcedures.hpp"
#include "app/worker/RoutingProcedures.hpp"
#include "app/worker/RuntimeProcedureHost.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Refusal.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>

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

asio::awaitable<WorkerSnapshot> WorkerRuntime::performProcedure(WorkerCommand command) {
    const auto host = std::make_shared<RuntimeProcedureHost>(shared_from_this());
    if (auto* routing = std::get_if<workerCommand::Routing>(&command)) {
        RoutingProcedures procedures = routingProcedures(host, services_);
        co_return co_await procedures.perform(std::move(routing->command));
    }
    if (auto* cursor = std::get_if<workerCommand::Cursor>(&command)) {
        if (auto* test = std::get_if<cursorCommand::ApprovalTest>(&cursor->command)) {
            CursorProcedures procedures(host, CursorProcedures::Services{services_.desktop.session});
            co_return co_await procedures.approvalCheck(std::move(*test));
        }
    }
    CodexDesktopProcedures desktop = codexDesktopProcedures(host, services_, desktopPreparationsURL());
    if (std::holds_alternative<workerCommand::ConnectCodexDesktop>(command))
        co_return co_await desktop.connect();
    if (auto* preparation = std::get_if<workerCommand::PrepareCodexDesktopChat>(&command))
        co_return co_await desktop.prepare(std::move(preparation->workspace), preparation->reservationID);
    throw Refusal::unavailable(std::string(automationUnavailable));
}

} // namespace corvane
