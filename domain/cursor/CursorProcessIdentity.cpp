/*
 * Builds an identity from a pid and its start time, and tests liveness by looking the pid up
 * again.
 */
#include "domain/cursor/CursorProcessIdentity.hpp"

#include "domain/text/NumberText.hpp"
#include "platform/process/ProcessStartTime.hpp"

namespace corvane {

std::optional<CursorProcessIdentity> CursorProcessIdentity::lookup(std::int32_t processID) {
    const auto started = platform::processStartTime(processID);
    if (!started) return std::nullopt;
    return CursorProcessIdentity{processID, started->seconds, started->microseconds};
}

bool CursorProcessIdentity::isRunning() const {
    // An empty lookup equals no identity, so an ended process gives false, as does a reused pid
    // with another start time.
    return lookup(pid) == *this;
}

std::string CursorProcessIdentity::key() const {
    return text::decimal(pid) + '-' + text::decimal(startedSeconds) + '-' +
           text::decimal(startedMicroseconds);
}

} // namespace corvane
