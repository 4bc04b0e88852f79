/*
 * Keeps file digests by path and trusts one only while the file's stamp matches. A miss computes
 * the digest without the lock, then takes the stamp again before storing.
 */
#include "platform/files/FileDigestCache.hpp"

#include "platform/files/FileError.hpp"

#include <sys/stat.h>
#include <utility>

namespace corvane::platform {
namespace {

FileStamp stampOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw lastSystemError("stat", path);
    return FileStamp::of(status);
}

} // namespace

FileDigestCache::FileDigestCache(Digest digest, std::size_t limit)
    : digest_(std::move(digest))
    , limit_(limit) {}

std::string FileDigestCache::digest(const std::filesystem::path& path) {
    const FileStamp before = stampOf(path);
    {
        const std::lock_guard lock(mutex_);
        const auto found = kept_.find(path);
        if (found != kept_.end() && found->second.stamp == before)
            return found->second.digest;
    }
    std::string digest = digest_(path);
    // A differing stamp means the file changed during the read, so the digest may belong to
    // neither version.
    if (stampOf(path) == before) {
        const std::lock_guard lock(mutex_);
        // With a limit of 2, a third path empties the map and is then stored alone; refreshing a
        // known path clears nothing.
        if (kept_.size() >= limit_ && !kept_.contains(path))
            kept_.clear();
        kept_.insert_or_assign(path, Kept{before, digest});
    }
    return digest;
}

} // namespace corvane::platform
