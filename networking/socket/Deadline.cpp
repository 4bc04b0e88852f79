#include "networking/socket/Deadline.hpp"

#include <algorithm>

namespace corvane {

Deadline deadlineAfter(Deadline start, double seconds) {
    // About 31 years: far beyond any wait, and far within the clock's range of some 292 years.
    constexpr double longest = 1e9;
    if (!(seconds > 0))
        return start;
    const std::chrono::duration<double> wait(std::min(seconds, longest));
    return start + std::chrono::duration_cast<Deadline::duration>(wait);
}

Deadline deadlineAfter(double seconds) {
    return deadlineAfter(std::chrono::steady_clock::now(), seconds);
}

} // namespace corvane
