#include "storage/OwnedRead.hpp"

#include "platform/files/OwnedFile.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace corvane {

std::optional<std::string> readOwnedFileIfPresent(const std::filesystem::path& path, std::size_t maximumSize,
                                                  uid_t owner) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
        return std::nullopt;
    return platform::readOwnedFile(path, maximumSize, owner);
}

} // namespace corvane
