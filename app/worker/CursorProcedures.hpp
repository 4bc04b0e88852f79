#pragma once

#include "app/worker/WorkerProcedureHost.hpp"
#include "domain/cursor/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

namespace corvane {

namespace platform {
class DesktopSession;
} // namespace platform

// The worker's Cursor commands, run through the Cursor runtime and its execution backend: desktop
// chat creation, account binding, usage qualification and refresh, the qualification prompts,
// desktop approval qualification, the Cursor continuation setting, and the Cursor approval check,
// which verifies the user's selected local desktop chat, its account and its allowance before it
// submits the bounded approval-check prompt.
//
// Runs on the main executor. Failures pass through unchanged; the approval check first closes its
// policy change and clears the runtime's `approvalTestStarting`.
class CursorProcedures {
public:
    static constexpr std::string_view setupUnavailable = "Cursor setup is unavailable";

    struct Services {
        std::shared_ptr<const platform::DesktopSession> session;
    };

    CursorProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services);

    // The `cursor` case: refused with "Cursor setup is unavailable" while the Cursor runtime has
    // no backend; answers the engine's snapshot taken after the command, completed.
    boost::asio::awaitable<WorkerSnapshot> perform(CursorCommand command);

    // Whether the routing account is the one of the Cursor desktop chat: a Cursor account of the
    // same executable, owner, data root and native account that is reached on the desktop.
    static bool matchesCursorDesktop(const AccountContext& account, const AgentTargetIdentity& identity);

private:
    // Runs the case; true when the Cursor accounts are to be taken into inventory afterwards.
    boost::asio::awaitable<bool> run(CursorCommand command);
    boost::asio::awaitable<WorkerSnapshot> approvalTest(cursorCommand::ApprovalTest test);
    boost::asio::awaitable<void> approvalCheck(const cursorCommand::ApprovalTest& test);
    // Refused with the text while managed work holds the interactive desktop.
    boost::asio::awaitable<void> desktopGate(std::string_view refusal) const;
    // The engine's snapshot, after the Cursor account inventory when asked, completed.
    boost::asio::awaitable<WorkerSnapshot> completion(bool inventory) const;

    std::shared_ptr<WorkerProcedureHost> host_;
    Services services_;
};

} // namespace corvane
