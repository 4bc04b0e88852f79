#pragma once

#include <chrono>

namespace corvane {

// Every socket deadline is an absolute instant on the monotonic clock (CLOCK_MONOTONIC, the
// uptime clock), so no change of the wall clock can cut a wait short or stretch it.
using Deadline = std::chrono::steady_clock::time_point;

// The instant a number of seconds after start. The seconds may come from a peer or a setting: a
// negative or NaN count gives start itself, and counts beyond any wait this system makes are
// capped, so the instant is always one the clock can represent.
Deadline deadlineAfter(Deadline start, double seconds);

// The same, counted from now.
Deadline deadlineAfter(double seconds);

} // namespace corvane
