#include "platform/process/ProcessStartTime.hpp"

#include "platform/process/ProcFile.hpp"
#include "platform/process/ProcessRecord.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane::platform {
namespace {

// Linux keeps a process's start time as clock ticks since boot (in its record) and the boot time
// as whole seconds since the epoch ("btime" in /proc/stat). Both stay fixed while the process
// lives, so every reading gives exactly the same instant.

std::optional<std::int64_t> bootTime() {
    // /proc/stat grows with the number of processors and interrupts; a megabyte holds any of it.
    constexpr std::size_t limit = 1 << 20;
    const auto text = readProcFile("/proc/stat", limit);
    if (!text)
        return std::nullopt;
    constexpr std::string_view key = "\nbtime ";
    const std::size_t found = text->find(key);
    if (found == std::string::npos)
        return std::nullopt;
    const std::string_view value = std::string_view(*text).substr(found + key.size());
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end == value.data())
        return std::nullopt;
    return seconds;
}

std::optional<ProcessStartTime> startTimeOf(const ProcessRecord& record) {
    const auto boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticksPerSecond <= 0)
        return std::nullopt;
    const auto hz = static_cast<std::uint64_t>(ticksPerSecond);
    return ProcessStartTime{
        *boot + static_cast<std::int64_t>(record.startTicks / hz),
        static_cast<std::int32_t>(record.startTicks % hz * 1'000'000 / hz),
    };
}

} // namespace

std::optional<ProcessStartTime> processStartTime(pid_t pid) {
    const auto record = processRecord(pid);
    // Z (zombie) and X (dead): the process has ended; only its entry is left until it is reaped.
    if (!record || record->state == 'Z' || record->state == 'X')
        return std::nullopt;
    return startTimeOf(*record);
}

std::optional<ProcessStartTime> unreapedChildStartTime(pid_t child) {
    // An ended child's entry keeps its start time until it is reaped.
    const auto record = processRecord(child);
    if (!record)
        return std::nullopt;
    return startTimeOf(*record);
}

} // namespace corvane::platform
