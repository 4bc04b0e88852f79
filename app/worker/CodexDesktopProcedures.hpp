#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/automation/CodexDesktopConnection.hpp"
#include "app/worker/CodexDesktopApp.hpp"
#include "app/worker/WorkerProcedureHost.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/CodexDesktopPreparation.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "storage/codex/CodexDesktopPreparationStore.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Clock;

// The worker commands that change how the worker reaches the Codex desktop app:
// `connectCodexDesktop`, which quits and reopens the app so that it serves its local control
// socket once nothing runs or waits that a restart would disturb, and then proves that the same
// native account is signed in and the status connection is up; and `prepareCodexDesktopChat`,
// which opens a new chat in a project folder pre-filled with the staging prompt for a verified
// desktop account and keeps a receipt of it, after staging the earlier unfinished receipts whose
// chat answered.
//
// Both run on the main executor after the runtime's dispatch has admitted the command, set its
// `desktopConnectionInFlight` and opened the policy change, which it closes again afterwards. A
// failure is rethrown unchanged, a preparation's after its written receipt was marked failed.
class CodexDesktopProcedures {
public:
    using Sleep = CodexDesktopConnection::Sleep;

    static constexpr std::string_view connectedStatus = "Connected to Codex service";
    // The user must have left the desktop alone this long before a chat is prepared, waited for
    // at most idleWaitSeconds on the continuous clock.
    static constexpr double idleWaitSeconds = 15;
    static constexpr std::chrono::milliseconds idlePollInterval{100};

    struct Services {
        CodexDesktop desktop;
        std::shared_ptr<const Clock> clock;
        // The app's restart and its chat opener.
        std::shared_ptr<CodexDesktopApp> app;
        CodexDesktopPreparationStore preparations;
        // Where the looks that may block run: the session and the idle time, the session-log stop
        // check of a candidate chat, making the workspace canonical.
        boost::asio::any_io_executor blocking;
        // The current user's id.
        std::uint32_t owner = 0;
        // Waits on the caller's executor; a timer unless tests give their own.
        Sleep sleep{};
    };

    CodexDesktopProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services);

    // The connection procedure: answers the engine's snapshot after its discovery showed the
    // status connection up.
    boost::asio::awaitable<WorkerSnapshot> connect();
    // The preparation procedure: answers the engine's snapshot once the chat link was opened.
    boost::asio::awaitable<WorkerSnapshot> prepare(std::string workspace, Uuid reservationID);

    // The lower-case canonical text of every chat id that is a UUID, in order.
    static std::vector<std::string> baselineConversationIDs(const std::vector<CodexThreadState>& chats);

private:
    // What one preparation run knows about itself.
    struct PreparationRun {
        Uuid id;
        bool reserved = false; // this run wrote its receipt
    };
    // The account, executable and app a preparation is for, as its receipts record them.
    struct PreparationTarget {
        AccountContext account;
        std::string fingerprint;
        std::string appVersion;
        ContinuationConfiguration configuration;
    };

    boost::asio::awaitable<void> preparation(PreparationRun& run, std::string workspace);
    // Returns once the user has left the desktop alone long enough; fails after the wait.
    boost::asio::awaitable<void> waitForIdleInput() const;
    // The short version of the running Codex desktop app.
    std::string runningAppVersion() const;
    // Stages an unfinished receipt when exactly one new chat of its workspace answered.
    boost::asio::awaitable<void> reconcile(const CodexDesktopPreparation& record,
                                           const PreparationTarget& target,
                                           const std::vector<CodexThreadState>& threads);
    // The step run just before the chat link is opened: writes the receipt; false when the same
    // receipt is already stored, which opens nothing.
    boost::asio::awaitable<bool> reservePreparation(PreparationRun& run,
                                                    const CodexDesktopPreparation& record) const;
    // The check the connection step runs before quitting and after the app exited.
    CodexDesktopConnection::Recheck desktopConnectionGate(ContinuationConfiguration configuration) const;
    boost::asio::awaitable<bool> hasReservations() const;

    std::shared_ptr<WorkerProcedureHost> host_;
    Services services_;
};

} // namespace corvane
