#pragma once

#include <chrono>
#include <functional>
#include <thread>

// How long a test waits for something that is bound to happen, before it calls it a hang.
//
// A wait for a condition (a file to appear, a child to be reaped, an answer to arrive) is bounded
// only so that a broken test ends: never to say how fast the machine is. The bound is the same
// for every wait of the suite and generous, since a busy or two-core machine running the
// sanitizer builds can be many times slower than an idle one; where a test's point is a deadline
// of the program's own, it says so with an injected clock, or with real time and a margin, not
// with this.
namespace corvane::testing {

// The bound of every wait: a minute and a half in the address sanitizer's build and three minutes
// in the thread sanitizer's, which slow the program most; a minute otherwise.
constexpr std::chrono::milliseconds hangLimit() {
#if defined(__SANITIZE_THREAD__)
    return std::chrono::minutes(3);
#elif defined(__SANITIZE_ADDRESS__)
    return std::chrono::seconds(90);
#else
    return std::chrono::minutes(1);
#endif
}

// The moment a wait that begins now gives up.
inline std::chrono::steady_clock::time_point hangDeadline() {
    return std::chrono::steady_clock::now() + hangLimit();
}

// Looks at the condition, with `meanwhile` (a short sleep, or a short run of a test's loop) between
// two looks, until it holds (true) or the hang limit has passed (false, the condition still unmet).
inline bool eventually(const std::function<bool()>& condition, const std::function<void()>& meanwhile) {
    const auto giveUp = hangDeadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return condition();
        meanwhile();
    }
    return true;
}

// The same, sleeping `interval` between two looks.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    return eventually(condition, [interval] { std::this_thread::sleep_for(interval); });
}

} // namespace corvane::testing
