#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

// The wait of one stop request to the retired worker. The reply, a failure of the connection and
// the time limit may all arrive, on different threads and at the same moment; whichever comes
// first wakes the waiter and every later one does nothing.
class MigrationReply {
public:
    // Wakes the waiter; true only for the first call.
    bool resume() noexcept;

    // Waits until resume() was called or `limit` has passed; true when it was resumed.
    bool waitFor(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable resumed_;
    bool done_ = false;
};

} // namespace corvane
