#pragma once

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

// Answers the commands of the control socket. Pause, resume and stop are the application's own
// pause; showDashboard tells the observers of dashboardRequests(); the Cursor switches are saved before they
// are passed on; every other command goes to the worker runtime. A change that could not be saved is refused,
// so that the client never reports a change the next start would not keep. The answer is the whole
// snapshot: the control endpoint holds it to the socket's frame off the main thread.
//
// Main thread only.
class ControlCommandHandler {
public:
    static constexpr std::string_view stoppingMessage = "Corvane is stopping";
    static constexpr std::string_view settingsNotSavedMessage = "Automation settings could not be saved";
    static constexpr std::string_view workerUnavailableMessage =
        "Codex automation is unavailable; retry setup in the dashboard";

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
    // Throws the refusal of a change that was not saved.
    void requireSaved(bool saved) const;
    boost::asio::awaitable<WorkerSnapshot> showDashboard();
    // The pause saved and followed, then the worker's snapshot.
    boost::asio::awaitable<WorkerSnapshot> pauseThenAnswer(bool paused);
    boost::asio::awaitable<WorkerSnapshot> pauseUntilThenAnswer(std::optional<Date> until);
    // The Cursor switches saved once the worker's first refusals let the command pass, then the
    // command performed.
    boost::asio::awaitable<WorkerSnapshot> saveCursorSwitchesThenPerform(WorkerCommand command, bool recovery,
                                                                         bool approvals);
    // The worker runtime's answer to the command, or, without a worker runtime, the snapshot the
    // application gives by itself for `snapshot` and the worker's refusal for anything else.
    boost::asio::awaitable<WorkerSnapshot> perform(WorkerCommand command);
    // Throws the worker runtime's first refusals: the release scope's, then the absent worker's.
    void requirePerformable(const WorkerCommand& command) const;
    // What the application knows of the worker by itself: the continuation settings, the pause and
    // the Cursor runtime's snapshot.
    boost::asio::awaitable<WorkerSnapshot> ownWorkerSnapshot() const;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<SettingsEditor> settings_;
    std::shared_ptr<PauseController> pause_;
    std::shared_ptr<CodexRuntime> codex_;
    std::shared_ptr<CursorRuntime> cursor_;
    ChangeSignal dashboardRequests_;
    bool closed_ = false;
};

} // namespace corvane
