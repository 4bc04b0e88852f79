#pragma once

#include "platform/files/FileStamp.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvane::platform {

// The digests of files, each kept while its file keeps its stamp (the same device, inode, size
// and modification time), so that a large file is read once per version rather than on every
// look.
//
// Blocking (it looks at the file every time, and reads it when it changed): call it from the
// blocking executor. Safe to call from several threads at once; files are read outside the lock,
// so one file's read holds up no other look.
class FileDigestCache {
public:
    using Digest = std::function<std::string(const std::filesystem::path&)>;

    // `digest` reads one file. Kept digests beyond `limit` are dropped, all of them: a file that is
    // replaced leaves its old entry behind, and only a handful of files are meant to be kept.
    FileDigestCache(Digest digest, std::size_t limit);
    FileDigestCache(const FileDigestCache&) = delete;
    FileDigestCache& operator=(const FileDigestCache&) = delete;

    // The digest of the file (its links followed), read again only when its stamp changed. A file
    // that changes while it is read gives that digest once and is read again next time. Throws
    // FileError when the file cannot be looked at, and what `digest` throws.
    std::string digest(const std::filesystem::path& path);

private:
    struct Kept {
        FileStamp stamp;
        std::string digest;
    };

    Digest digest_;
    std::size_t limit_;
    std::mutex mutex_;
    std::map<std::filesystem::path, Kept> kept_; // by path
};

} // namespace corvane::platform
