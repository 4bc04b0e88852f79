#include "platform/log/StandardErrorLog.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace corvane::platform {

void StandardErrorLog::log(LogLevel, std::string_view message) {
    // One write, so that the line is not split by another thread's output.
    std::string line(message);
    line.push_back('\n');
    std::string_view left = line;
    while (!left.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, left.data(), left.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace corvane::platform
