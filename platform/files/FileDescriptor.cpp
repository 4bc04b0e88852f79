/*
 * Opens descriptors and hands their ownership on. Both ways of opening share one retry loop, which
 * gives back either an owner or an invalid object with the error filled in. Moving, replacing and
 * destroying come down to release and reset, and release leaves -1 behind so that only the new
 * owner closes the descriptor.
 */
#include "platform/files/FileDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvane::platform {
namespace {

template <typename OpenCall>
FileDescriptor openRetrying(OpenCall call, std::error_code& error) {
    // An error left from an earlier call must not survive a successful open.
    error.clear();
    for (;;) {
        const int descriptor = call();
        if (descriptor >= 0)
            return FileDescriptor(descriptor);
        if (errno != EINTR) {
            error = std::error_code(errno, std::generic_category());
            return FileDescriptor();
        }
    }
}

} // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

FileDescriptor FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode,
                                    std::error_code& error) {
    return openRetrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }, error);
}

FileDescriptor FileDescriptor::openAt(const FileDescriptor& folder, std::string_view name, int flags,
                                      mode_t mode, std::error_code& error) {
    // openat needs a terminating null, which a view does not promise; the copy outlives every
    // retry.
    const std::string terminated(name);
    return openRetrying([&] { return ::openat(folder.get(), terminated.c_str(), flags | O_CLOEXEC, mode); },
                        error);
}

std::filesystem::path FileDescriptor::entryPath(std::string_view name) const {
    // Descriptor 7 and the name "a" give "/proc/self/fd/7/a"; an absolute name would replace the
    // whole prefix.
    return std::filesystem::path("/proc/self/fd") / std::to_string(descriptor_) / name;
}

int FileDescriptor::release() noexcept {
    return std::exchange(descriptor_, -1);
}

void FileDescriptor::reset(int descriptor) noexcept {
    const int previous = std::exchange(descriptor_, descriptor);
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (previous >= 0)
        ::close(previous);
}

} // namespace corvane::platform
