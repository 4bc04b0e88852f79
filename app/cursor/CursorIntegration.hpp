#pragma once

#include "app/CursorRuntime.hpp"
#include "app/cursor/CursorDesktopFacilities.hpp"
#include "app/runtime/PeriodicLoop.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/cursor/CursorBackendConnections.hpp"
#include "platform/async/CancellableTask.hpp"
#include "storage/cursor/CursorDesktopApprovalStore.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorRegistry.hpp"
#include "storage/paths/AppPaths.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace platform {
class Logger;
}

class Clock;
class CursorDesktopApprovalSource;
class CursorDesktopApprovalSurface;
class CursorDesktopDriver;
class TerminalScripting;

// The one owner of the application's Cursor integration: Cursor's execution backend, the desktop
// driver and, while desktop approvals are on, the desktop approval source with the task that runs
// it. It passes the user's pause to all three, refreshes the backend every 5 s with whether
// Cursor's hooks are installed, decides every Cursor hook request, and gives the backend and the
// driver what they reach Cursor's desktop app, its terminal sessions and the recorded dispatch
// texts through.
//
// Main thread only: every operation runs on the `main` executor and awaits the backend, the
// source and the driver there. Between those awaits other main-thread work runs, so each
// operation reads the fields again after it resumes. Its tasks hold what they use, never the
// runtime; its owner calls stop() before dropping it.
class CursorIntegration final : public CursorRuntime {
public:
    static constexpr std::string_view approvalsOffForCapture =
        "Turn on Cursor approvals before qualifying desktop approvals";
    static constexpr std::string_view approvalsOffForPrompt =
        "Turn on Cursor approvals before verifying a waiting Run prompt";
    static constexpr std::string_view hookRejected = "hook rejected: ";
    // Why a permission request allowed by the countdown is left to the user when the backend,
    // looked at afresh, no longer lets it be allowed.
    static constexpr std::string_view noLongerReady = "Cursor was no longer ready when the countdown ended";
    // The backend's refresh period, on the continuous clock.
    static constexpr double refreshSeconds = 5;
    // The desktop approval source's pass period.
    static constexpr std::chrono::seconds approvalInterval{1};

    // What the runtime is built from.
    struct Services {
        boost::asio::any_io_executor main;
        boost::asio::any_io_executor pool; // the backend's strand runs over it
        // Blocking work (Cursor's agent tool, its chat stores, the hook file) and the desktop's
        // Accessibility actors; `pool` when empty. Kept apart from `pool` so that the backend's
        // strand, which answers the hooks that an agent waits on, never waits behind a slow read.
        boost::asio::any_io_executor blocking{};
        // The clock, ids and user of the backend and the desktop approval source.
        EngineFacilities facilities;
        AppPaths paths;                  // "cursor" in it holds the backend's and the source's files
        CursorInstallation installation; // where Cursor lives
        // The terminal in which Cursor's command-line chats run (the iTerm2 backend); may be absent,
        // and then no terminal delivery gets past its check.
        std::shared_ptr<TerminalScripting> terminal;
        std::shared_ptr<CursorDesktopFacilities> desktop;
        // Whether Cursor's hook file carries the installed hook tool.
        std::function<bool()> hooksInstalled;
        // Makes the desktop approval surface for each new source; the Accessibility one when empty.
        std::function<std::shared_ptr<CursorDesktopApprovalSurface>()> approvalSurface;
        // Further places that a desktop edit may never be approved into (where this system keeps its
        // support folder, preferences and login entry when they are not at their defaults).
        std::vector<std::string> protectedPlaces;
        // The backend's agent tool, chat stores and allowance reader; the ones left out read the
        // installation itself. Its desktop app and terminal are the runtime's own.
        CursorBackendConnections readers;
        // Where a backend that cannot be built is reported; nowhere when absent.
        std::shared_ptr<platform::Logger> log = nullptr;
        // The loop of the program's 5-second works, which the refresh joins; without one the
        // runtime keeps a loop of its own.
        std::shared_ptr<PeriodicLoop> periodicWork = nullptr;

        // This user's installation, support folder, desktop and hook file.
        static Services standard(boost::asio::any_io_executor main, boost::asio::any_io_executor pool,
                                 EngineFacilities facilities, AppPaths paths,
                                 std::shared_ptr<TerminalScripting> terminal);
    };

    // Builds the driver and the backend; a backend that cannot be built (its registry cannot be
    // loaded, say) leaves the runtime without one, its error shown as the snapshot's issue.
    explicit CursorIntegration(Services services);
    ~CursorIntegration() override;
    CursorIntegration(const CursorIntegration&) = delete;
    CursorIntegration& operator=(const CursorIntegration&) = delete;

    boost::asio::awaitable<void> start(AppSettings settings, bool paused) override;
    boost::asio::awaitable<void> stop() override;
    boost::asio::awaitable<void> setPaused(bool paused) override;
    boost::asio::awaitable<void> setDesktopApprovalsEnabled(bool enabled,
                                                            std::shared_ptr<ApprovalEngine> engine) override;
    void setApprovalsEnabled(bool enabled) override { approvalsEnabled_ = enabled; }
    // Records each Cursor hook event with the backend, keeps the desktop approval source's pending
    // Run requests current, and allows a ready permission request once the engine's countdown ends
    // with nothing paused; every other outcome is no decision. Never throws. The prompt of an
    // allow that a fresh look keeps back is recorded as left to the user, with why; that of an
    // allow given, once the hook server tells what became of it (HookDecider::answered()).
    boost::asio::awaitable<HookDecision> handleHookRequest(HookRequest request, HookPeer peer,
                                                           std::shared_ptr<ApprovalEngine> engine) override;

    std::shared_ptr<CursorExecutionBackend> backend() const override { return backend_; }
    bool desktopApprovalsActive() const override;
    boost::asio::awaitable<CursorSnapshot> snapshot() override;
    boost::asio::awaitable<void>
    inspectDesktopCreation(CursorTargetReference chat,
                           std::optional<CursorDesktopCreation::SetupAction> action) override;
    boost::asio::awaitable<void> qualifyDesktopApproval(std::string captureID) override;
    boost::asio::awaitable<void> qualifyCurrentDesktopApproval() override;

    // Ends the desktop approval source and its task, if one runs.
    boost::asio::awaitable<void> stopDesktopApprovals();

    // What tests may look at.
    const std::optional<std::string>& startupIssue() const { return startupIssue_; }
    bool refreshing() const { return static_cast<bool>(refresh_); }
    bool paused() const { return paused_; }
    const CursorDesktopDriver& desktop() const { return *desktop_; }
    const std::shared_ptr<CursorDesktopApprovalSource>& desktopApprovals() const { return desktopApprovals_; }
    bool desktopApprovalTaskRunning() const { return static_cast<bool>(desktopApprovalTask_); }

private:
    // The permission step of a hook request: the engine's countdown, then a fresh look.
    boost::asio::awaitable<HookDecision> permissionDecision(const HookRequest& request, bool recorded,
                                                            const std::shared_ptr<ApprovalEngine>& engine);
    // The fresh look after the countdown allowed the request: why it is not to be allowed after
    // all, or nothing once the backend has recorded the allow.
    boost::asio::awaitable<std::optional<std::string>> allowWithheld(const HookRequest& request);
    // The desktop approval source's part in a recorded desktop event of a conversation; true when
    // the request is now the source's to answer.
    boost::asio::awaitable<bool>
    followDesktopEvent(const HookRequest& request,
                       const std::shared_ptr<CursorDesktopApprovalSource>& source);
    std::shared_ptr<CursorDesktopApprovalSource>
    makeDesktopApprovalSource(const std::shared_ptr<ApprovalEngine>& engine) const;

    Services services_;
    CursorRegistry registry_; // read for the recorded dispatch texts
    std::shared_ptr<CursorDesktopDriver> desktop_;
    std::shared_ptr<CursorExecutionBackend> backend_;
    std::optional<std::string> startupIssue_;
    PeriodicLoop::Membership refresh_; // the refresh's place on the periodic loop
    bool paused_ = true;
    bool approvalsEnabled_ = false;
    std::optional<AgentCapability> desktopCreation_;
    std::shared_ptr<CursorDesktopApprovalSource> desktopApprovals_;
    CancellableTask desktopApprovalTask_;
    CursorDesktopApprovalStore desktopApprovalStore_;
    // One more for every turning on or off of desktop approvals: a call that finds it moved on
    // while it awaited has been overtaken, and stops the source it built instead of keeping it.
    std::uint64_t desktopApprovalCall_ = 0;
};

} // namespace corvane
