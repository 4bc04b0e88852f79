#pragma once

#include "platform/process/LegacyWorkerTransport.hpp"

#include <chrono>

// Stops the background worker of earlier releases while it is being retired, should one still
// run. The request is best effort: it never fails, waits at most 2 s and reads no answer.
namespace corvane::LegacyWorkerClient {

// The longest wait for the old worker.
inline constexpr std::chrono::milliseconds replyLimit{2000};

// Sends the stop command to the old worker's service through this platform's transport, which
// accepts only a worker signed with the service's identifier by the running program's own team.
// Returns when the worker answered, refused or went away, and after replyLimit at the latest; at
// once when the running program has no team identifier (then nothing is sent). Blocks the calling
// thread meanwhile; never throws.
void requestStop() noexcept;

// The same through the given transport, waiting at most `limit`.
void requestStop(platform::LegacyWorkerTransport& transport, std::chrono::milliseconds limit) noexcept;

} // namespace corvane::LegacyWorkerClient
