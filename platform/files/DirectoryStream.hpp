#pragma once

#include <dirent.h>
#include <memory>

namespace corvane::platform {

// Closes a folder's listing when its owner goes.
struct DirectoryStreamCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// An open listing of a folder (opendir, fdopendir), closed with its owner.
using DirectoryStream = std::unique_ptr<DIR, DirectoryStreamCloser>;

} // namespace corvane::platform
