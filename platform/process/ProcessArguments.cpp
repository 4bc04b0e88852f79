#include "platform/process/ProcessArguments.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/process/ProcFile.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace corvane::platform {
namespace {

// The kernel keeps at most this much of a process's arguments.
constexpr std::size_t argumentAreaLimit = 2 * 1024 * 1024;

template <class Integer>
std::optional<Integer> wholeNumber(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The real user of a process, from the first number of its status's "Uid:" line.
std::optional<uid_t> realUserOf(pid_t pid) {
    const auto status = readProcFile("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    if (!status)
        return std::nullopt;
    const std::string_view text = *status;
    const std::size_t line = text.find("\nUid:");
    if (line == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = text.find_first_not_of(" \t", line + 5);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = text.find_first_of(" \t\n", start);
    return wholeNumber<uid_t>(text.substr(start, end - start));
}

// Reads argument areas ("cmdline") through one open /proc folder into one buffer, so that a pass
// over every process costs an open, usually a single read and a close for each: the kernel fills
// a read of an argument area up to the size asked or to the area's end, so a read that comes back
// short has reached the end.
class ArgumentAreaReader {
public:
    explicit ArgumentAreaReader(FileDescriptor proc)
        : proc_(std::move(proc)) {}

    // The argument area of the process, valid until the next read; nothing when it cannot be read.
    std::optional<std::string_view> read(pid_t pid) {
        std::error_code error;
        const FileDescriptor file =
            FileDescriptor::openAt(proc_, std::to_string(pid) + "/cmdline", O_RDONLY, 0, error);
        if (!file)
            return std::nullopt;
        std::size_t size = 0;
        for (;;) {
            if (size == buffer_.size()) {
                if (buffer_.size() == argumentAreaLimit)
                    break;
                buffer_.resize(std::min(buffer_.size() * 4, argumentAreaLimit));
            }
            const std::size_t wanted = buffer_.size() - size;
            const ssize_t count = ::read(file.get(), buffer_.data() + size, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            size += static_cast<std::size_t>(count);
            if (static_cast<std::size_t>(count) < wanted)
                break;
        }
        return std::string_view(buffer_.data(), size);
    }

private:
    FileDescriptor proc_;
    std::string buffer_ = std::string(16 * 1024, '\0');
};

FileDescriptor openProc() {
    std::error_code error;
    return FileDescriptor::open("/proc", O_RDONLY | O_DIRECTORY, 0, error);
}

// The argument area split at its zero bytes into `pieces`, empty pieces dropped; the pieces view
// the area. The caller keeps `pieces` between processes, so its storage is reused.
void splitArguments(std::string_view area, std::vector<std::string_view>& pieces) {
    pieces.clear();
    while (!area.empty()) {
        const std::size_t end = std::min(area.find('\0'), area.size());
        if (end > 0)
            pieces.push_back(area.substr(0, end));
        area.remove_prefix(std::min(end + 1, area.size()));
    }
}

std::vector<std::string> copied(ArgumentViews arguments) {
    return {arguments.begin(), arguments.end()};
}

// The process ids listed in /proc, in ascending order.
std::vector<pid_t> listedProcesses() {
    std::vector<pid_t> processes;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc"), ::closedir);
    if (!folder)
        return processes;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (const auto pid = wholeNumber<pid_t>(entry->d_name))
            processes.push_back(*pid);
    }
    std::ranges::sort(processes);
    return processes;
}

} // namespace

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
    ArgumentAreaReader reader(openProc());
    const auto area = reader.read(pid);
    if (!area)
        return std::nullopt;
    std::vector<std::string_view> pieces;
    splitArguments(*area, pieces);
    if (pieces.empty())
        return std::nullopt;
    return copied(pieces);
}

std::vector<std::vector<std::string>>
currentUserProcessArguments(const std::function<bool(ArgumentViews)>& wanted) {
    ArgumentAreaReader reader(openProc());
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string_view> pieces;
    for (const pid_t pid : listedProcesses()) {
        const auto area = reader.read(pid);
        if (!area)
            continue;
        splitArguments(*area, pieces);
        if (!pieces.empty() && wanted(pieces) && realUserOf(pid) == realUserID())
            lists.push_back(copied(pieces));
    }
    return lists;
}

} // namespace corvane::platform
