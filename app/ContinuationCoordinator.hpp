#pragma once

#include "app/continuation/ContinuationSummary.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The dashboard's client of the worker, as the application runtime drives and reads it: a
// two-second poll of the worker snapshot, whether the worker can be reached, and the one path
// for the pages' worker commands. Main thread only.
class ContinuationCoordinator {
public:
    virtual ~ContinuationCoordinator() = default;

    // Stores the settings and starts the poll, or runs one refresh when the poll already runs.
    virtual void start(bool enabled, std::int64_t retryMinutes, std::int64_t countdownSeconds) = 0;
    // Cancels the poll; the worker counts as not connected.
    virtual void stop() = 0;
    // Who shows what the coordinator publishes: a window shows all of it; the tray shows the
    // monitor's issue and the next resume, which change only with a worker refresh.
    enum class Watcher { window, tray };
    // Whether the watcher shows what the coordinator publishes. The poll serves the windows:
    // while none is watched it waits, with no timer, after the refresh it is in; watched again, it
    // refreshes at once and polls on. The tray is served without a timer: a refresh when it
    // begins to watch, and one each time the worker tells that its summary changed
    // (workerChanged). A window watches from the start, the tray does not.
    virtual void setWatched(Watcher watcher, bool watched) = 0;
    // The worker's summary (its issue, its work queue's issue, its next resume) changed: while
    // only the tray watches, a refresh brings it.
    virtual void workerChanged() = 0;
    // Asks the worker for a fresh snapshot unless a command is in flight.
    virtual boost::asio::awaitable<void> refresh() = 0;
    virtual void setConnected(bool connected) = 0;
    // The problem shown with the worker, none when there is none.
    virtual void setMonitorIssue(std::optional<std::string> issue) = 0;
    // Performs one command of a page; the worker's answer is the published snapshot when it
    // returns, so a caller reads it there and holds no copy of its own. Refuses while another
    // command waits, and throws the worker's refusals unchanged.
    virtual boost::asio::awaitable<void> send(WorkerCommand command) = 0;
    // Asks the worker to look for chats again, without waiting; nothing is sent while another
    // command waits.
    virtual void discover() = 0;
    // Loads the whole task history; returns at once while a load runs.
    virtual boost::asio::awaitable<void> loadTaskHistory() = 0;
    // Send a continuation action now, or cancel it, without waiting; nothing is sent while
    // another command waits.
    virtual void expedite(Uuid action) = 0;
    virtual void cancel(Uuid action) = 0;

    // The last snapshot published; none before the first reply.
    virtual const Published<std::optional<WorkerSnapshot>>& snapshot() const = 0;
    // What the last snapshot's actions come to, worked out before it was published and current
    // whenever its observers are told; empty before the first reply.
    virtual const ContinuationSummary& summary() const = 0;
    // The last exchange with the worker that counted succeeded.
    virtual const Published<bool>& connected() const = 0;
    virtual const Published<std::optional<std::string>>& monitorIssue() const = 0;
    // A command sent through send() or discover() has not answered yet.
    virtual const Published<bool>& commandInFlight() const = 0;

    // A command is in flight, or an action of the snapshot is being delivered.
    bool isDispatching() const { return commandInFlight() || summary().delivering; }
    // The known chats, Codex conversations first, then Cursor chats, ordered by name.
    std::vector<CodexThreadState> chats() const { return ContinuationViews::chats(snapshot()); }
};

} // namespace corvane
