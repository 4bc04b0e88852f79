#include "storage/cursor/CursorProcessLookup.hpp"

#include "platform/process/ProcessStartTime.hpp"

namespace corvane {

std::optional<CursorProcessIdentity> lookupCursorProcess(pid_t pid) {
    const auto started = platform::processStartTime(pid);
    if (!started)
        return std::nullopt;
    return CursorProcessIdentity{
        .pid = pid, .startedSeconds = started->seconds, .startedMicroseconds = started->microseconds};
}

} // namespace corvane
