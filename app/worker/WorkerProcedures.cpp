/*
 * Turns each worker command into one run of a procedure object built for it alone. Every method
 * builds the Codex desktop, Cursor or routing procedures from the shared host and the part of the
 * services they need, then awaits them to the end. Between commands only the host and the services
 * are kept here. For the desktop commands, an adapter puts the automation's connection step and
 * chat opener behind the single interface the procedures call.
 */
#include "app/worker/WorkerProcedures.hpp"

#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/automation/CodexDesktopConnection.hpp"
#include "app/worker/CodexDesktopProcedures.hpp"
#include "app/worker/CursorProcedures.hpp"
#include "app/worker/RoutingProcedures.hpp"

#include <filesystem>
#include <memory>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The Codex desktop app through the automation's connection step and chat opener.
class AutomatedCodexDesktop final : public CodexDesktopApp {
public:
    explicit AutomatedCodexDesktop(const WorkerServices& services)
        : connection_(CodexDesktopConnection::Services{.desktop = services.desktop,
                                                       .clock = services.facilities.clock,
                                                       .supportFolder = services.paths.root()})
        , opener_(services.desktop, services.blocking) {}

    // Not a coroutine itself: the arguments move straight into the connection step, and its
    // awaitable is handed on for the caller to await.
    asio::awaitable<void> connect(std::string home, std::string executable,
                                  CodexDesktopConnection::Recheck gate) override {
        return connection_.connect(std::move(home), std::move(executable), std::move(gate));
    }
    asio::awaitable<void> openProject(std::string workspace, std::string home, std::string executable,
                                      CodexDesktopChatOpener::Confirm confirm) override {
        return opener_.openCodexDesktopProject(std::move(workspace), std::move(home), std::move(executable),
                                               std::move(confirm));
    }

private:
    CodexDesktopConnection connection_;
    CodexDesktopChatOpener opener_;
};

// The Codex desktop procedures over the runtime's desktop, whose connection step and chat opener
// they are given. Built outside the coroutine: GCC 12 destroys the temporaries of an aggregate
// initialised inside one twice.
CodexDesktopProcedures codexDesktopProcedures(std::shared_ptr<WorkerProcedureHost> host,
                                              const WorkerServices& services,
                                              const std::filesystem::path& preparations) {
    // The adapter is shared into the procedures, so it lives as long as they do, and a new one is
    // made at each call. The services reference is only read while building.
    return CodexDesktopProcedures(
        std::move(host),
        CodexDesktopProcedures::Services{.desktop = services.desktop,
                                         .clock = services.facilities.clock,
                                         .app = std::make_shared<AutomatedCodexDesktop>(services),
                                         .preparations = CodexDesktopPreparationStore(preparations),
                                         .blocking = services.blocking,
                                         .owner = services.facilities.user.uid});
}

// A plain function for the same reason as the desktop one: its aggregate must not be initialised
// inside the coroutine that calls it.
RoutingProcedures routingProcedures(std::shared_ptr<WorkerProcedureHost> host,
                                    const WorkerServices& services) {
    return RoutingProcedures(std::move(host),
                             RoutingProcedures::Services{.clock = services.facilities.clock,
                                                         .owner = services.facilities.user.uid,
                                                         .blocking = services.blocking});
}

} // namespace

WorkerProcedures::WorkerProcedures(std::shared_ptr<WorkerProcedureHost> host, WorkerServices services)
    : host_(std::move(host))
    , services_(std::move(services)) {}

asio::awaitable<WorkerSnapshot> WorkerProcedures::routing(RoutingCommand command) const {
    // A local of the coroutine, so it stays alive across every wait of the command it performs.
    RoutingProcedures procedures = routingProcedures(host_, services_);
    co_return co_await procedures.perform(std::move(command));
}

asio::awaitable<WorkerSnapshot> WorkerProcedures::cursor(CursorCommand command) const {
    CursorProcedures procedures(host_, CursorProcedures::Services{services_.desktop.session});
    co_return co_await procedures.perform(std::move(command));
}

// Dispatch runs this inside a policy change, unlike the other Cursor commands; closing that change
// clears the approvalTestStarting flag on success and failure alike, so nothing is reset here.
asio::awaitable<WorkerSnapshot> WorkerProcedures::approvalCheck(cursorCommand::ApprovalTest test) const {
    CursorProcedures procedures(host_, CursorProcedures::Services{services_.desktop.session});
    co_return co_await procedures.approvalCheck(std::move(test));
}

// Dispatch sets desktopConnectionInFlight before this and before the chat preparation, and refuses
// either while it is set, so the two do not overlap on the desktop.
asio::awaitable<WorkerSnapshot> WorkerProcedures::desktopConnection() const {
    CodexDesktopProcedures desktop =
        codexDesktopProcedures(host_, services_, services_.paths.codexDesktopPreparations());
    co_return co_await desktop.connect();
}

asio::awaitable<WorkerSnapshot>
WorkerProcedures::desktopChatPreparation(workerCommand::PrepareCodexDesktopChat preparation) const {
    CodexDesktopProcedures desktop =
        codexDesktopProcedures(host_, services_, services_.paths.codexDesktopPreparations());
    // Only the workspace is moved out of the command, which this coroutine holds by value; the
    // reservation id is a separate member and stays intact.
    co_return co_await desktop.prepare(std::move(preparation.workspace), preparation.reservationID);
}

} // namespace corvane
