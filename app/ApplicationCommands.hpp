#pragma once

#include "domain/core/Date.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>

namespace corvane {

// The procedures of the worker commands the application performs itself when they come over the
// control socket: the dashboard request, its own pause, and the Cursor switches it saves before
// the worker performs the command. Each throws the refusal of a change it could not save.
//
// Main thread only.
class ApplicationCommands {
public:
    virtual ~ApplicationCommands() = default;

    // Brings the dashboard forward and answers what the application knows by itself.
    virtual boost::asio::awaitable<WorkerSnapshot> showDashboard() = 0;
    // The application's pause, saved and followed; with `until`, a pause that ends then.
    virtual boost::asio::awaitable<void> pause(bool paused) = 0;
    virtual boost::asio::awaitable<void> pauseUntil(std::optional<Date> until) = 0;
    virtual boost::asio::awaitable<void> saveCursorSwitches(bool recovery, bool approvals) = 0;
    // What the application knows of the worker by itself: the answer without a worker runtime.
    virtual boost::asio::awaitable<WorkerSnapshot> ownWorkerSnapshot() = 0;

protected:
    ApplicationCommands() = default;
    ApplicationCommands(const ApplicationCommands&) = default;
    ApplicationCommands& operator=(const ApplicationCommands&) = default;
};

} // namespace corvane
