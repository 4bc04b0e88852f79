#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace corvane::platform {

// Sole owner of an open file descriptor: it is closed when the owner goes away, and ownership
// moves but is never shared.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int descriptor) noexcept
        : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // Opens the path with O_CLOEXEC added to the flags, retrying when a signal interrupts the
    // call. On failure the result is not valid and error tells why.
    static FileDescriptor open(const std::filesystem::path& path, int flags, mode_t mode,
                               std::error_code& error);
    // The same, for a name inside an open folder.
    static FileDescriptor openAt(const FileDescriptor& folder, std::string_view name, int flags, mode_t mode,
                                 std::error_code& error);

    // A path that leads to `name` inside this open folder through the descriptor's entry in
    // /proc ("/proc/self/fd/<descriptor>/<name>"): short whatever the folder's own path, and
    // reaching the folder that was opened even if its path changes. Valid while it stays open.
    std::filesystem::path entryPath(std::string_view name) const;

    int get() const noexcept { return descriptor_; }
    bool valid() const noexcept { return descriptor_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing; the caller now owns the returned descriptor.
    int release() noexcept;
    // Closes the owned descriptor, if any, and takes ownership of the given one.
    void reset(int descriptor = -1) noexcept;

private:
    int descriptor_ = -1;
};

} // namespace corvane::platform
