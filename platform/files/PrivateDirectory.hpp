#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <filesystem>

namespace corvane::platform {

// Makes sure a folder only the current user can change is at the path. A missing folder is
// created with mode 0700 (its parent must exist). An existing one must be a real folder, not a
// symbolic link, owned by the current user and not writable by its group or by others;
// otherwise a FileError naming the path is thrown.
void ensurePrivateDirectory(const std::filesystem::path& path);

// The same checks of a folder that must already exist: a missing one is a FileError (io) as well.
void requirePrivateDirectory(const std::filesystem::path& path);

// Opens a folder that must already exist and makes the checks of requirePrivateDirectory on the
// opened folder itself, so that what was checked is what is used, whatever happens at the path
// afterwards. The descriptor (O_PATH) serves to name entries inside the folder, through the
// *At calls or as "/proc/self/fd/<descriptor>/<name>".
FileDescriptor openPrivateDirectory(const std::filesystem::path& path);

// Creates every missing folder along the path, the path itself included, each with mode 0700.
// Folders that already exist are left as they are: neither their mode nor their owner is looked
// at. Something other than a folder at the path (or in the way of a folder to create) throws a
// FileError. An empty path does nothing.
void createMissingDirectories(const std::filesystem::path& path);

} // namespace corvane::platform
