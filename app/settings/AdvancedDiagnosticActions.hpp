#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Clock;
class ContinuationCoordinator;

// The panel of hand-operated Codex tools: a reviewed message to one chat, now or in some
// minutes; the Codex executable override; and, in compatibility mode, a reviewed restart of the
// Codex desktop app for its status connection, where this system has the app (on Linux the
// user starts the Codex CLI's daemon, and the panel says so instead). Every action is one worker command sent
// through the coordinator; one runs at a time, and its outcome is the panel's feedback line.
//
// Main thread only. Its state lives as long as the panel is on screen. Its command tasks hold it
// weakly; create it with create().
class AdvancedDiagnosticActions final : public std::enable_shared_from_this<AdvancedDiagnosticActions> {
    struct Token {};

public:
    static constexpr std::string_view sendTitle = "Send this reviewed message?";
    static constexpr std::string_view sendAction = "Approve message";
    static constexpr std::string_view scheduleTitle = "Schedule this reviewed message?";
    static constexpr std::string_view scheduleAction = "Schedule message";
    static constexpr std::string_view checksStillApply =
        "The exact account, allowance and native delivery checks still apply.";
    static constexpr std::string_view restartTitle = "Connect Codex desktop status?";
    static constexpr std::string_view restartMessage =
        "Corvane will quit Codex normally and reopen the same app to read native work and terminal status. "
        "All chats must be stopped and the native message queue empty. No prompt is sent, and allowance and "
        "automation choices stay saved.";
    static constexpr std::string_view compatibilityNote =
        platformText("Using captured local session formats because the structured Codex socket is "
                     "unavailable. Unknown sessions remain held.");
    static constexpr std::string_view overrideNote =
        platformText("Leave empty to discover the installed Codex app automatically.");
    static constexpr std::string_view overridePlaceholder = platformText("Codex app or bundled CLI override");

    // `paused` is the application's automation pause; its owner keeps it alive longer than the
    // panel. `clock` tells the time a scheduled message would go at. `reach` tells whether the
    // Codex desktop app can be restarted here.
    static std::shared_ptr<AdvancedDiagnosticActions>
    create(boost::asio::any_io_executor main, std::shared_ptr<ContinuationCoordinator> controller,
           const Published<bool>& paused, std::shared_ptr<const Clock> clock,
           PlatformReach reach = PlatformReach::thisSystem());
    AdvancedDiagnosticActions(Token, boost::asio::any_io_executor main,
                              std::shared_ptr<ContinuationCoordinator> controller,
                              const Published<bool>& paused, std::shared_ptr<const Clock> clock,
                              PlatformReach reach);

    const std::shared_ptr<ContinuationCoordinator>& controller() const { return controller_; }
    const Published<bool>& paused() const { return paused_; }

    // Each time the panel comes on screen: asks for a discovery of chats and puts the saved
    // override back into the field.
    void appear();

    // The coordinator's chats that a send or timer may go to.
    std::vector<CodexThreadState> listedChats() const;
    // "Review message…" is enabled.
    bool canSubmit() const;
    // "Schedule message" is enabled: as canSubmit(), with 1 to 1440 minutes.
    bool canSchedule() const;
    // Why "Review message…" and "Schedule message" are disabled; empty while they are enabled.
    std::string whyNoSubmit() const;
    std::string whyNoSchedule() const;
    void reviewSend();
    void reviewSchedule();
    // The confirmation of the reviewed send or timer: its title and action, its message, its
    // action (runs, then clears the review) and its dismissal (clears the review, sends nothing).
    // A message sent now is approved with "Approve message"; a timer asks to schedule the message
    // and says that it goes later, and when.
    std::string_view reviewTitle() const;
    std::string_view reviewAction() const;
    // The chat's name, the message and, for a timer, when it goes, "Not sent now: it goes 30
    // minutes after you approve, at about Dec 25, 2026, 7:18 AM.", in the user's locale and zone;
    // then that the checks still apply.
    std::string reviewText() const;
    void approveReviewed();
    void dismissReviewed();

    // Whether the connection fell back to compatibility mode.
    bool inCompatibilityMode() const;
    // Whether compatibility mode offers the restart: only where the Codex desktop app runs.
    bool offersRestart() const;
    // The sentence shown in place of the restart where compatibility mode cannot offer it.
    std::optional<std::string_view> restartUnavailable() const;
    // "Connect Codex desktop status…" is enabled.
    bool canReviewRestart() const;
    // Why it is disabled; empty while it is enabled.
    std::string whyNoRestart() const;
    void reviewRestart();
    // "Restart Codex when idle".
    void approveRestart();
    void dismissRestart();

    // "Use override": the snapshot's configuration with the executable as typed.
    void applyOverride();
    // Runs one command unless one of the panel's runs is still going.
    void run(WorkerCommand command);

    Published<std::string>& chat() { return chat_; }
    const Published<std::string>& chat() const { return chat_; }
    Published<std::string>& message() { return message_; }
    const Published<std::string>& message() const { return message_; }
    Published<std::int64_t>& minutes() { return minutes_; }
    const Published<std::int64_t>& minutes() const { return minutes_; }
    Published<std::string>& executable() { return executable_; }
    const Published<std::string>& executable() const { return executable_; }
    const Published<bool>& busy() const { return busy_; }
    const Published<std::optional<std::string>>& feedback() const { return feedback_; }
    const Published<std::optional<WorkerCommand>>& reviewedCommand() const { return reviewedCommand_; }
    const Published<bool>& reviewConnection() const { return reviewConnection_; }

    // Chats a send may go to: every chat but those keyed by a Cursor target or a native session.
    static std::vector<CodexThreadState> listed(std::span<const CodexThreadState> chats);
    // The feedback for a command's answer: the connection for a restart; otherwise the delivery
    // label of the chosen chat's latest action, or "Saved" when it has none.
    static std::string feedbackFor(const WorkerCommand& command, const WorkerSnapshot& answer,
                                   const ChatDesignation& chat);

private:
    // The timer under review; none while a send now is reviewed, or nothing.
    const workerCommand::Schedule* scheduled() const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<ContinuationCoordinator> controller_;
    const Published<bool>& paused_;
    std::shared_ptr<const Clock> clock_;
    PlatformReach reach_;

    Published<std::string> chat_{};
    Published<std::string> message_{"Continue."};
    Published<std::int64_t> minutes_{30};
    Published<std::string> executable_{};
    Published<bool> busy_{false};
    Published<std::optional<std::string>> feedback_{std::nullopt};
    Published<std::optional<WorkerCommand>> reviewedCommand_{std::nullopt};
    Published<bool> reviewConnection_{false};
};

} // namespace corvane
