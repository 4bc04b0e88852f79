/*
 * Fills a buffer from getrandom, looping until the whole size is written or an error is thrown.
 */
#include "platform/SecureRandom.hpp"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace corvane::platform {

void fillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // May deliver fewer bytes than asked, so pointer and size move on by what came.
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace corvane::platform
