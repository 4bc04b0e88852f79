#include "platform/process/ProcessExecutable.hpp"

#include <array>
#include <unistd.h>

namespace corvane::platform {

std::optional<std::string> processExecutablePath(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace corvane::platform
