#pragma once

#include "app/ApplicationCommands.hpp"
#include "app/WorkerCommandGates.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane {

class Clock;
class CodexRuntime;
class CursorRuntime;
class PauseController;
class SettingsEditor;

// Answers the commands of the control socket: refuses every command once stopping, holds its
// numbers to the headless client's ranges, and hands it to the worker command table with the
// application's own procedures: the dashboard request tells the observers of dashboardRequests(),
// the pause is the application's own, and the Cursor switches are saved before the worker
// performs the command. A change that could not be saved is refused, so that the client never
// reports a change the next start would not keep. The answer is the whole snapshot: the control
// endpoint holds it to the socket's frame off the main thread.
//
// Main thread only.
class ControlCommandHandler final : private ApplicationCommands {
public:
    static constexpr std::string_view stoppingMessage = "Corvane is stopping";
    static constexpr std::string_view settingsNotSavedMessage = "Automation settings could not be saved";
    static constexpr std::string_view workerUnavailableMessage = WorkerCommandGates::automationUnavailable;

    ControlCommandHandler(std::shared_ptr<const Clock> clock, std::shared_ptr<SettingsEditor> settings,
                          std::shared_ptr<PauseController> pause, std::shared_ptr<CodexRuntime> codex,
                          std::shared_ptr<CursorRuntime> cursor = nullptr);

    // Performs one command; throws the refusal, whose text the client prints.
    boost::asio::awaitable<WorkerSnapshot> handle(WorkerCommand command);

    // From here on every command is refused with stoppingMessage.
    void close() { closed_ = true; }

    // Notified for each showDashboard command: a second start of the application asks for the
    // dashboard of this one.
    ChangeSignal& dashboardRequests() { return dashboardRequests_; }

private:
    // ApplicationCommands.
    boost::asio::awaitable<WorkerSnapshot> showDashboard() override;
    boost::asio::awaitable<void> pause(bool paused) override;
    boost::asio::awaitable<void> pauseUntil(std::optional<Date> until) override;
    boost::asio::awaitable<void> saveCursorSwitches(bool recovery, bool approvals) override;
    // The continuation settings, the pause and the Cursor runtime's snapshot.
    boost::asio::awaitable<WorkerSnapshot> ownWorkerSnapshot() override;

    // Throws the refusal of a change that was not saved.
    void requireSaved(bool saved) const;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<SettingsEditor> settings_;
    std::shared_ptr<PauseController> pause_;
    std::shared_ptr<CodexRuntime> codex_;
    std::shared_ptr<CursorRuntime> cursor_;
    ChangeSignal dashboardRequests_;
    bool closed_ = false;
};

} // namespace corvane
