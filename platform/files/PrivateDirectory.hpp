#pragma once

#include <filesystem>

namespace corvane::platform {

// Makes sure a folder only the current user can change is at the path. A missing folder is
// created with mode 0700 (its parent must exist). An existing one must be a real folder, not a
// symbolic link, owned by the current user and not writable by its group or by others;
// otherwise a FileError naming the path is thrown.
void ensurePrivateDirectory(const std::filesystem::path& path);

// Creates each missing folder of the path, parents first, with mode 0700. Folders that exist are
// left as they are.
void createMissingDirectories(const std::filesystem::path& path);

} // namespace corvane::platform
