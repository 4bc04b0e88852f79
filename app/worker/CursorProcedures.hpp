#pragma once

#include "app/worker/WorkerProcedureHost.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorCommand.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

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
// Runs on the main executor once the runtime's dispatch has admitted the command and found the
// Cursor runtime's backend; the approval check runs inside the policy change and under the
// `approvalTestStarting` flag that dispatch opens and sets. Failures pass through unchanged.
class CursorProcedures {
public:
    struct Services {
        std::shared_ptr<const platform::DesktopSession> session;
    };

    CursorProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services);

    // Every case but the approval check; answers the engine's snapshot taken after the command
    // (after the Cursor account inventory for `discover`, `refreshUsage`, `bindAccount` and
    // `qualifyUsage`).
    boost::asio::awaitable<WorkerSnapshot> perform(CursorCommand command);
    // The approval check: verifies the selected local desktop chat, its one routing account and
    // its allowance, then submits the bounded approval-check prompt; answers the engine's snapshot.
    boost::asio::awaitable<WorkerSnapshot> approvalCheck(cursorCommand::ApprovalTest test);

    // Whether the Cursor routing account is the one of the verified local Cursor desktop target.
    static bool matchesCursorDesktop(const AccountContext& account, const AgentTargetIdentity& identity);

private:
    // Runs the case; true when the Cursor accounts are to be taken into inventory afterwards.
    boost::asio::awaitable<bool> run(CursorCommand command);
    // Refused with the text while managed work holds the interactive desktop.
    boost::asio::awaitable<void> desktopGate(std::string_view refusal) const;
    // The engine's snapshot, after the Cursor account inventory when asked.
    boost::asio::awaitable<WorkerSnapshot> answer(bool inventory) const;

    std::shared_ptr<WorkerProcedureHost> host_;
    Services services_;
};

} // namespace corvane
