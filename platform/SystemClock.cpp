/*
 * Reads three kernel clocks through one helper that gives seconds as a double.
 */
#include "platform/SystemClock.hpp"

#include <ctime>

namespace corvane::platform {
namespace {

double read(clockid_t clock) {
    timespec value{};
    ::clock_gettime(clock, &value);
    // Joins both parts: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
}

} // namespace

Date SystemClock::now() const {
    return Date::fromUnixSeconds(read(CLOCK_REALTIME));
}
double SystemClock::uptime() const {
    return read(CLOCK_MONOTONIC);
}
double SystemClock::continuous() const {
    return read(CLOCK_BOOTTIME);
}

} // namespace corvane::platform
