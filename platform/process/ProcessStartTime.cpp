#include "platform/process/ProcessStartTime.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <charconv>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane::platform {
namespace {

// Linux keeps a process's start time as clock ticks since boot (field 22 of /proc/<pid>/stat) and
// the boot time as whole seconds since the epoch ("btime" in /proc/stat). Both stay fixed while
// the process lives, so every reading gives exactly the same instant.

std::optional<std::string> readProcFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY, 0, error);
    if (!file)
        return std::nullopt;
    try {
        return readAtMost(file, limit, path);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

template <class Integer>
std::optional<Integer> integerAt(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The space-separated field with the given zero-based index.
std::optional<std::string_view> field(std::string_view text, std::size_t index) {
    std::size_t start = text.find_first_not_of(' ');
    for (; start != std::string_view::npos; --index) {
        const std::size_t end = text.find(' ', start);
        if (index == 0)
            return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (end == std::string_view::npos)
            break;
        start = text.find_first_not_of(' ', end);
    }
    return std::nullopt;
}

struct StatLine {
    char state = 0;
    std::uint64_t startTicks = 0;
};

std::optional<StatLine> statOf(pid_t pid) {
    // One line of some 50 numbers after a command name of at most 16 bytes.
    constexpr std::size_t limit = 4096;
    const auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat", limit);
    if (!text)
        return std::nullopt;
    // The command name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last closing parenthesis: state is the first after it and the
    // start time the twentieth.
    const std::size_t nameEnd = text->rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    const std::string_view rest = std::string_view(*text).substr(nameEnd + 1);
    const auto state = field(rest, 0);
    const auto ticks = field(rest, 19);
    if (!state || state->size() != 1 || !ticks)
        return std::nullopt;
    const auto startTicks = integerAt<std::uint64_t>(*ticks);
    if (!startTicks)
        return std::nullopt;
    return StatLine{state->front(), *startTicks};
}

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
    return integerAt<std::int64_t>(value.substr(0, value.find('\n')));
}

} // namespace

std::optional<ProcessStartTime> processStartTime(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const auto stat = statOf(pid);
    // Z (zombie) and X (dead): the process has ended; only its entry is left until it is reaped.
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return std::nullopt;
    const auto boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticksPerSecond <= 0)
        return std::nullopt;
    const auto hz = static_cast<std::uint64_t>(ticksPerSecond);
    return ProcessStartTime{
        *boot + static_cast<std::int64_t>(stat->startTicks / hz),
        static_cast<std::int32_t>(stat->startTicks % hz * 1'000'000 / hz),
    };
}

} // namespace corvane::platform
