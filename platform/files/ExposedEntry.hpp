#pragma once

#include "platform/files/FileError.hpp"

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// Whether someone other than `user` and root could change what the absolute path leads to: the
// first entry met on the way that could be, as a FileError naming it, or nothing when none could.
// The path is walked as the system resolves it, from the root, following every symbolic link
// where it is met (a link's target is walked in turn), so the folders of the path as written and
// of every link's target are all looked at:
// - a folder is exposed when it belongs to another user (`wrongOwner`) or its group or everyone
//   may write in it without its sticky bit (`writableByOthers`): either can swap what it holds;
// - the final entry is exposed when it belongs to another user or its group or everyone may
//   write it, sticky bit or not;
// - a symbolic link is exposed when it belongs to another user, who may replace it in a folder
//   with the sticky bit; its own mode means nothing.
// Throws FileError (`io`) when an entry cannot be looked at, a component that must be a folder
// is none, or the links loop.
std::optional<FileError> exposedEntry(const std::filesystem::path& path, uid_t user);

} // namespace corvane::platform
