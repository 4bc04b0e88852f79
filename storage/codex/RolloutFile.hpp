#pragma once

// File access shared by the readers of a Codex home's session logs. Internal to storage/codex.

#include "domain/core/Date.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace corvane {

// A file of a Codex home opened for reading. Only a regular file is read (symbolic links are
// followed), so a pipe or device put where a rollout is expected cannot stall a reader. Every
// failure throws platform::FileError; the descriptor is closed when the object goes away.
class RolloutFile {
public:
    explicit RolloutFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const;
    // The open file's status (its identity, size and times).
    struct stat status() const;
    // The next bytes from the current position: `count` of them, or fewer at the end of the file.
    std::string read(std::size_t count);
    // Up to `count` bytes from `offset`, fewer when the file ends first; the position is kept.
    std::string readAt(std::uint64_t offset, std::size_t count) const;
    // Everything from the current position to the end.
    std::string readToEnd();

private:
    std::filesystem::path path_;
    platform::FileDescriptor descriptor_;
};

// What an entry of a session folder is, read without following a final symbolic link.
struct RolloutAttributes {
    bool regularFile = false;
    std::uint64_t size = 0;
    Date modified; // the content modification time
};

// The content modification time in a file's status.
Date modificationDate(const struct stat& status);

// Throws platform::FileError when the entry cannot be looked at.
RolloutAttributes rolloutAttributes(const std::filesystem::path& path);

// Whether a file name is a rollout's: it begins with "rollout-" and its extension is exactly
// "jsonl" (so "….jsonl.zst", a compressed rollout, is not).
bool isRolloutFileName(std::string_view name);

// Visits every entry below the folder, depth first, hidden ones included, each folder before
// its contents; links to folders are not followed and folders that may not be read are passed
// over. `visit` answers whether to go on. False when the folder itself cannot be enumerated (it
// does not exist, is not a folder or may not be read).
bool walkFolder(const std::filesystem::path& folder,
                const std::function<bool(const std::filesystem::path&)>& visit);

} // namespace corvane
