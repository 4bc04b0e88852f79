/*
 * Tells whether a path can be run; the type check matters because access also grants X_OK on
 * searchable folders.
 */
#include "platform/files/ExecutableFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace corvane::platform
