#include "storage/codex/RolloutFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileError.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

RolloutFile::RolloutFile(fs::path path)
    : path_(std::move(path)) {
    std::error_code error;
    // Without O_NONBLOCK, opening a pipe would wait for a writer; reads of a regular file never
    // block either way.
    descriptor_ = platform::FileDescriptor::open(path_, O_RDONLY | O_NONBLOCK, 0, error);
    if (!descriptor_)
        throw platform::FileError("open", path_, error);
    if (!S_ISREG(platform::statusOf(descriptor_, path_).st_mode))
        throw platform::FileError(platform::FileError::Reason::notRegularFile, path_);
}

std::uint64_t RolloutFile::size() const {
    return static_cast<std::uint64_t>(status().st_size);
}

struct stat RolloutFile::status() const {
    return platform::statusOf(descriptor_, path_);
}

std::string RolloutFile::read(std::size_t count) {
    return platform::readAtMost(descriptor_, count, path_);
}

std::string RolloutFile::readAt(std::uint64_t offset, std::size_t count) const {
    // The buffer is no larger than what the file holds from the offset now: a bound far above the
    // file's size (a 4 MiB tail of a small rollout) costs nothing. Bytes appended meanwhile are
    // left for the next read.
    const std::uint64_t held = size();
    const std::uint64_t available = held > offset ? held - offset : 0;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, available)), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(descriptor_.get(), bytes.data() + filled, bytes.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw platform::lastSystemError("read", path_);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::string RolloutFile::readToEnd() {
    return platform::readAtMost(descriptor_, std::numeric_limits<std::size_t>::max(), path_);
}

Date modificationDate(const struct stat& status) {
    return Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

RolloutAttributes rolloutAttributes(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw platform::lastSystemError("inspect", path);
    return RolloutAttributes{
        .regularFile = S_ISREG(status.st_mode),
        .size = static_cast<std::uint64_t>(status.st_size),
        .modified = modificationDate(status),
    };
}

bool isRolloutFileName(std::string_view name) {
    return name.starts_with("rollout-") && name.ends_with(".jsonl");
}

bool walkFolder(const fs::path& folder, const std::function<bool(const fs::path&)>& visit) {
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return false;
    while (entry != fs::recursive_directory_iterator()) {
        if (!visit(entry->path()))
            break;
        // A folder that fails part-way ends the walk there, as if nothing more were in it.
        entry.increment(error);
        if (error)
            break;
    }
    return true;
}

} // namespace corvane
