#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace corvane::platform {

// One version of a file: the same file (device and inode) with the same size and modification
// time. A file whose stamp has not changed since it was read holds what was read.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static FileStamp of(const struct stat& status) {
        return FileStamp{.device = static_cast<std::uint64_t>(status.st_dev),
                         .inode = static_cast<std::uint64_t>(status.st_ino),
                         .size = static_cast<std::int64_t>(status.st_size),
                         .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
                         .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    }

    // The same file, whatever its content: it may have grown or been rewritten in place since.
    bool sameFile(const FileStamp& other) const { return device == other.device && inode == other.inode; }

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

} // namespace corvane::platform
