#pragma once

#include "networking/socket/Deadline.hpp"
#include "platform/files/FileDescriptor.hpp"

namespace corvane {

// One of a socket's two time-outs (SO_RCVTIMEO or SO_SNDTIMEO), set afresh before each blocking
// call so that the kernel ends the call at a deadline, and put back to the value it had when the
// object goes. A blocking call that runs out of time fails with EAGAIN; the kernel counts in
// ticks, so the caller checks the deadline itself before each call.
class SocketTimeout {
public:
    // Throws WireError unavailable when the time-out cannot be read.
    SocketTimeout(const platform::FileDescriptor& socket, int option);
    ~SocketTimeout();
    SocketTimeout(const SocketTimeout&) = delete;
    SocketTimeout& operator=(const SocketTimeout&) = delete;

    // Limits the next blocking call to the time left until the deadline, rounded up to the next
    // microsecond; false, and nothing set, when the deadline has passed. Throws WireError
    // unavailable when the time-out cannot be set.
    bool until(Deadline deadline);

private:
    const platform::FileDescriptor& socket_;
    const int option_;
    struct timeval previous_ {};
};

} // namespace corvane
