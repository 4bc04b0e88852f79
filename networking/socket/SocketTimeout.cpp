/*
 * Bounds blocking calls on a socket: the constructor saves the option's current value, until()
 * overwrites it before a call, and the destructor writes the saved value back through the same
 * descriptor, which is held by reference and must outlive the object.
 */
#include "networking/socket/SocketTimeout.hpp"

#include "domain/core/WireError.hpp"

#include <chrono>
#include <sys/socket.h>
#include <sys/time.h>

namespace corvane {

SocketTimeout::SocketTimeout(const platform::FileDescriptor& socket, int option)
    : socket_(socket)
    , option_(option) {
    socklen_t size = sizeof previous_;
    if (::getsockopt(socket_.get(), SOL_SOCKET, option_, &previous_, &size) != 0)
        throw WireError(WireError::unavailable);
}

SocketTimeout::~SocketTimeout() {
    ::setsockopt(socket_.get(), SOL_SOCKET, option_, &previous_, sizeof previous_);
}

bool SocketTimeout::until(Deadline deadline) {
    using namespace std::chrono;
    const auto remaining = deadline - steady_clock::now();
    if (remaining <= steady_clock::duration::zero())
        return false;
    // A time-out of zero would mean no limit at all; the rounding up keeps it above zero.
    const auto wait = ceil<microseconds>(remaining);
    // Whole seconds and the microseconds left over: with 1.5 s remaining, 1,500,000 microseconds
    // split into 1 and 500,000.
    const struct timeval value {
        static_cast<time_t>(wait.count() / 1'000'000), static_cast<suseconds_t>(wait.count() % 1'000'000)
    };
    if (::setsockopt(socket_.get(), SOL_SOCKET, option_, &value, sizeof value) != 0)
        throw WireError(WireError::unavailable);
    return true;
}

} // namespace corvane
