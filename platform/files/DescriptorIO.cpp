#include "platform/files/DescriptorIO.hpp"

#include "platform/files/FileError.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace corvane::platform {

struct stat statusOf(const FileDescriptor& file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw lastSystemError("inspect", path);
    return status;
}

namespace {

// Reads until end of file or until limit bytes have arrived. Each read lands in a small buffer
// and only what arrived is kept, so a short file costs its own size however high the limit: no
// large allocation to fill and give back on every call.
template <typename ReadCall>
std::string readUpTo(std::size_t limit, const std::filesystem::path& path, ReadCall read) {
    std::array<char, 16 * 1024> chunk;
    std::string bytes;
    while (bytes.size() < limit) {
        const std::size_t wanted = std::min(chunk.size(), limit - bytes.size());
        const ssize_t got = read(chunk.data(), wanted, bytes.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw lastSystemError("read", path);
        }
        if (got == 0)
            break;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

std::string readAtMost(const FileDescriptor& file, std::size_t limit, const std::filesystem::path& path) {
    return readUpTo(limit, path, [&](char* into, std::size_t wanted, std::size_t) {
        return ::read(file.get(), into, wanted);
    });
}

std::string readAt(const FileDescriptor& file, off_t offset, std::size_t limit,
                   const std::filesystem::path& path) {
    return readUpTo(limit, path, [&](char* into, std::size_t wanted, std::size_t done) {
        return ::pread(file.get(), into, wanted, offset + static_cast<off_t>(done));
    });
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
