/*
 * Pairs a process id with the start time of its process, so that a later process given the same id
 * can be told from the earlier one.
 */
#include "storage/cursor/CursorProcessLookup.hpp"

#include "platform/process/ProcessStartTime.hpp"

namespace corvane {

std::optional<CursorProcessIdentity> lookupCursorProcess(pid_t pid) {
    const auto started = platform::processStartTime(pid);
    if (!started)
        return std::nullopt;
    return cursorProcessIdentity(pid, *started);
}

CursorProcessIdentity cursorProcessIdentity(pid_t pid, const platform::ProcessStartTime& started) {
    return CursorProcessIdentity{
        .pid = pid, .startedSeconds = started.seconds, .startedMicroseconds = started.microseconds};
}

} // namespace corvane
