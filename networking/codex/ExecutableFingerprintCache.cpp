#include "networking/codex/ExecutableFingerprintCache.hpp"

#include "platform/files/FileError.hpp"

#include <sys/stat.h>
#include <utility>

namespace corvane {

bool ExecutableFingerprintCache::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

ExecutableFingerprintCache::ExecutableFingerprintCache(ExecutableFingerprint::Digest digest)
    : digest_(std::move(digest)) {}

ExecutableFingerprintCache::Identity
ExecutableFingerprintCache::identityOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw platform::lastSystemError("stat", path);
    return Identity{
        .device = status.st_dev, .inode = status.st_ino, .size = status.st_size, .modified = status.st_mtim};
}

std::string ExecutableFingerprintCache::codex(std::string_view selection, const CodexConnectionSetup& setup) {
    return ExecutableFingerprint::codex(selection, setup,
                                        [this](const std::filesystem::path& path) { return file(path); });
}

std::string ExecutableFingerprintCache::file(const std::filesystem::path& path) {
    const Identity before = identityOf(path);
    {
        const std::lock_guard lock(mutex_);
        const auto found = kept_.find(path);
        if (found != kept_.end() && found->second.identity == before)
            return found->second.digest;
    }
    // Read without the lock: another executable may be looked at meanwhile.
    std::string digest = digest_(path);
    // A file that changed while it was read gives this digest once, and is read again next time.
    if (identityOf(path) == before) {
        const std::lock_guard lock(mutex_);
        if (kept_.size() >= keptLimit && !kept_.contains(path))
            kept_.clear();
        kept_.insert_or_assign(path, Kept{before, digest});
    }
    return digest;
}

} // namespace corvane
