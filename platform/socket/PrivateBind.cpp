#include "platform/socket/PrivateBind.hpp"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace corvane::platform {

bool bindPrivately(int socket, const sockaddr* address, socklen_t length) noexcept {
    static std::mutex umaskMutex;
    const std::lock_guard guard(umaskMutex);
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(socket, address, length) == 0;
    // Restoring the umask must not hide why bind failed.
    const int error = errno;
    ::umask(previous);
    errno = error;
    return bound;
}

} // namespace corvane::platform
