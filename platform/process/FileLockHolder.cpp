#include "platform/process/FileLockHolder.hpp"

#include "platform/process/ProcFile.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvane::platform {
namespace {

// A number of the table's line, in the given base, taken from the front of `text`.
template <class Number>
std::optional<Number> leadingNumber(std::string_view& text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The next field of a line whose fields are separated by spaces.
std::string_view nextField(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

struct LockLine {
    pid_t holder = 0;
    unsigned major = 0;
    unsigned minor = 0;
    ino_t inode = 0;
};

// One line of /proc/locks for an exclusive flock: "1: FLOCK  ADVISORY  WRITE 4321 fe:01:1234 0 EOF"
// (the device's numbers in hex, the inode in decimal). Lines of a lock waiting for another
// ("1: -> FLOCK ...") and of any other kind are nothing.
std::optional<LockLine> exclusiveFlock(std::string_view line) {
    nextField(line); // the lock's number
    if (nextField(line) != "FLOCK" || nextField(line) != "ADVISORY" || nextField(line) != "WRITE")
        return std::nullopt;
    std::string_view holder = nextField(line);
    std::string_view device = nextField(line);
    const auto pid = leadingNumber<pid_t>(holder, 10);
    const auto major = leadingNumber<unsigned>(device, 16);
    if (!pid || !major || !device.starts_with(':'))
        return std::nullopt;
    device.remove_prefix(1);
    const auto minor = leadingNumber<unsigned>(device, 16);
    if (!minor || !device.starts_with(':'))
        return std::nullopt;
    device.remove_prefix(1);
    const auto inode = leadingNumber<ino_t>(device, 10);
    if (!inode || !device.empty())
        return std::nullopt;
    return LockLine{.holder = *pid, .major = *major, .minor = *minor, .inode = *inode};
}

} // namespace

std::optional<pid_t> fileLockHolder(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    // The table holds a line for each lock in the system; a few megabytes hold many thousands.
    constexpr std::size_t limit = 8 << 20;
    const auto table = readProcFile("/proc/locks", limit);
    if (!table)
        return std::nullopt;
    std::string_view rest = *table;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const auto lock = exclusiveFlock(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (lock && lock->inode == status.st_ino && lock->major == ::major(status.st_dev) &&
            lock->minor == ::minor(status.st_dev))
            return lock->holder;
    }
    return std::nullopt;
}

} // namespace corvane::platform
