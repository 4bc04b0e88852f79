#pragma once

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The control socket's server as the application runtime drives it; the runtime reaches it
// through this interface so that its start-up and shutdown order can be traced with a stand-in.
class ControlEndpoint {
public:
    virtual ~ControlEndpoint() = default;

    // Takes the socket's lock, binds and starts accepting; throws when any step fails.
    virtual void start() = 0;
    // Closes the listening socket at once; no new client is accepted.
    virtual void stop() = 0;
    // Stops, then waits up to 5 seconds for the remaining clients; throws when some remain.
    virtual boost::asio::awaitable<void> stopAndWait() = 0;
};

} // namespace corvane
