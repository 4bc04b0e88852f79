/*
 * Waits on a kernel timerfd through Asio: the descriptor is created once and owned by the stream
 * descriptor, and each wait arms it anew and suspends until a read finds an expiration. Waits on
 * one object share that timer, so they must not overlap.
 */
#include "platform/async/ContinuousTimer.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace corvane::platform {
namespace {

int continuousTimerDescriptor() {
    // Non-blocking, so that the read in wait() fails when nothing has expired instead of blocking
    // the executor's thread.
    const int descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    return descriptor;
}

} // namespace

ContinuousTimer::ContinuousTimer(const boost::asio::any_io_executor& executor)
    : timer_(executor, continuousTimerDescriptor()) {}

boost::asio::awaitable<void> ContinuousTimer::wait(std::chrono::nanoseconds duration) {
    // A zero it_value would disarm the timer, and the wait would never end.
    if (duration <= std::chrono::nanoseconds::zero())
        co_return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    itimerspec due{};
    due.it_value.tv_sec = seconds.count();
    // For 1.5 s, tv_sec is 1 and tv_nsec 500000000.
    due.it_value.tv_nsec = (duration - seconds).count();
    if (::timerfd_settime(timer_.native_handle(), 0, &due, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    for (;;) {
        co_await timer_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                   boost::asio::use_awaitable);
        // The count of expirations; a wake-up without one (none is due yet) waits again.
        std::uint64_t expirations = 0;
        if (::read(timer_.native_handle(), &expirations, sizeof expirations) == sizeof expirations)
            co_return;
    }
}

} // namespace corvane::platform
