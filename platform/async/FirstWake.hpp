#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::platform {

// A thread's wait for the first of several events (a reply, a failure, a time limit) that may
// arrive on different threads and at the same moment: whichever comes first wakes the waiter,
// and every later one does nothing.
class FirstWake {
public:
    // Wakes the waiter; true only for the first call.
    bool wake() noexcept;

    // Blocks until wake() was called or `limit` has passed; true when it was woken.
    bool waitFor(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
};

} // namespace corvane::platform
