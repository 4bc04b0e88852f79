#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The dashboard's model of the worker, as the application runtime drives it: a two-second poll
// of the worker snapshot, and whether the worker can be reached. Main thread only.
class ContinuationCoordinator {
public:
    virtual ~ContinuationCoordinator() = default;

    // Stores the settings and starts the poll, or runs one refresh when the poll already runs.
    virtual void start(bool enabled, std::int64_t retryMinutes, std::int64_t countdownSeconds) = 0;
    // Cancels the poll; the worker counts as not connected.
    virtual void stop() = 0;
    // Asks the worker for a fresh snapshot unless a command is in flight.
    virtual boost::asio::awaitable<void> refresh() = 0;
    virtual void setConnected(bool connected) = 0;
    // The problem shown with the worker, none when there is none.
    virtual void setMonitorIssue(std::optional<std::string> issue) = 0;
};

} // namespace corvane
