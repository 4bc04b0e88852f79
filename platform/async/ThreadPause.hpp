#pragma once

#include <chrono>

namespace corvane::platform {

// Blocks the calling thread for the duration: the pause of a synchronous client (one that runs
// on a thread of its own, never on an executor) between two attempts at a busy peer. Code that
// runs on an executor waits with a timer instead.
void pauseThread(std::chrono::milliseconds duration);

} // namespace corvane::platform
