/*
 * Sleeps the calling thread for at least the given duration.
 */
#include "platform/async/ThreadPause.hpp"

#include <thread>

namespace corvane::platform {

void pauseThread(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace corvane::platform
