#pragma once

#include "domain/approval/PauseState.hpp"
#include "domain/core/Date.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/async/CancellableTask.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class ApprovalEngine;
class Clock;
class CodexRuntime;
class ContinuationCoordinator;
class CursorRuntime;
class SettingsEditor;

// Pausing and resuming automation: the approval engine, the Cursor runtime, the worker and the
// dashboard follow one pause, which is saved in the settings. A pause takes effect at once, even
// when it cannot be saved (holding prompts is the safe direction); a resume only once it is
// saved. A timed pause ends by itself, and the rest resumes with the engine.
//
// Main thread only. Its timed-pause task holds it weakly; create it with make_shared.
class PauseController final : public std::enable_shared_from_this<PauseController> {
public:
    // The longest single wait for the end of a timed pause, after which the clock is asked again.
    static constexpr std::chrono::duration<double> longestPauseWait{60.0};

    // The parts that follow the pause; any of the last three may be absent.
    struct Followers {
        std::shared_ptr<ApprovalEngine> engine;
        std::shared_ptr<CursorRuntime> cursor;
        std::shared_ptr<CodexRuntime> codex;
        std::shared_ptr<ContinuationCoordinator> continuation;
    };

    // `paused` is the pause in force at first; the timed pause's waits run on `timers`.
    PauseController(boost::asio::any_io_executor main, boost::asio::any_io_executor timers,
                    std::shared_ptr<const Clock> clock, std::shared_ptr<SettingsEditor> settings,
                    Followers followers, bool paused);

    // Pauses (at once, even when the pause cannot be saved) or resumes (once resuming was
    // saved). True when the pause state asked for is in force and saved; false when it could not
    // be saved, or the controller is closed.
    boost::asio::awaitable<bool> setPaused(bool paused);
    boost::asio::awaitable<bool> togglePause();
    // Pauses until the instant, when the engine resumes by itself and the rest resumes with it;
    // an instant that is not in the future pauses until the user resumes. True as setPaused.
    boost::asio::awaitable<bool> pauseUntil(Date instant);

    // Adopts the worker's journaled pause for settings that hold none: it is put in force and
    // saved, and the caller applies it at its own points. True when it was saved.
    boost::asio::awaitable<bool> adopt(bool paused);

    // Refuses every change from here on and forgets a timed pause's end.
    void close();

    const Published<bool>& isPaused() const { return isPaused_; }
    // The end of the timed pause in force; none for a pause without an end, or none at all.
    const std::optional<Date>& pausedUntil() const { return pausedUntil_; }

private:
    // Sets every follower's pause to the state.
    boost::asio::awaitable<bool> change(PauseState state);
    // Saves whether the state pauses.
    boost::asio::awaitable<bool> persist(PauseState state);
    static boost::asio::awaitable<void> endPauseAt(std::weak_ptr<PauseController> controller,
                                                   boost::asio::any_io_executor timers, Date instant);

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor timers_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<SettingsEditor> settings_;
    Followers followers_;

    Published<bool> isPaused_;
    std::optional<Date> pausedUntil_;
    CancellableTask pauseEnd_; // resumes when a timed pause ends
    bool closed_ = false;
};

} // namespace corvane
