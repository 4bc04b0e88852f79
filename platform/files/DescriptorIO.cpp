#include "platform/files/DescriptorIO.hpp"

#include "platform/files/FileError.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace corvane::platform {

struct stat statusOf(const FileDescriptor& file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw lastSystemError("inspect", path);
    return status;
}

std::string readAtMost(const FileDescriptor& file, std::size_t limit, const std::filesystem::path& path) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::string bytes;
    while (bytes.size() < limit) {
        const std::size_t used = bytes.size();
        const std::size_t wanted = std::min(chunkSize, limit - used);
        bytes.resize(used + wanted);
        const ssize_t got = ::read(file.get(), bytes.data() + used, wanted);
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(used);
                continue;
            }
            throw lastSystemError("read", path);
        }
        bytes.resize(used + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    return bytes;
}

void writeAll(const FileDescriptor& file, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw lastSystemError("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void synchronize(const FileDescriptor& file, const std::filesystem::path& path) {
    while (::fsync(file.get()) != 0) {
        if (errno == EINTR)
            continue;
        // Some file systems cannot synchronise a folder and say so with EINVAL; there is nothing
        // more to wait for on those.
        if (errno == EINVAL)
            return;
        throw lastSystemError("flush", path);
    }
}

} // namespace corvane::platform
