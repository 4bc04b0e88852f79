/*
 * Gives the installers their file access: a strict read of an owned file, a looser read of any
 * regular file, a one-time backup and the quoting of a path for a shell. The functions share no
 * state.
 */
#include "storage/installers/AgentFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace corvane {

AgentFileRead ownedAgentFileRead() {
    return [](const std::filesystem::path& path, std::size_t maximumSize) {
        return platform::readOwnedFile(path, maximumSize);
    };
}

std::string shellQuoted(const std::filesystem::path& helper) {
    std::string word = "'";
    for (const char c : helper.string()) {
        if (c == '\'') {
            // The path /opt/it's/h becomes '/opt/it'\''s/h'.
            word += "'\\''";
        } else {
            word.push_back(c);
        }
    }
    word.push_back('\'');
    return word;
}

bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat status {};
    // Any failure counts as nothing there, so a path inside a folder that may not be searched
    // gives false as well.
    return ::lstat(path.c_str(), &status) == 0;
}

void keepFirstBackup(const std::filesystem::path& backup, std::string_view bytes) {
    if (somethingExistsAt(backup))
        return;
    platform::createMissingDirectories(backup.parent_path());
    platform::publishNewOwnedFile(backup, bytes, {.mode = 0600});
}

std::string readWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK, 0, error);
    if (!file)
        throw platform::FileError("open", path, error);
    // The type is taken from the open descriptor, not the path, so the file checked is the file
    // read.
    if (!S_ISREG(platform::statusOf(file, path).st_mode)) {
        throw platform::FileError(platform::FileError::Reason::notRegularFile, path);
    }
    return platform::readAtMost(file, std::numeric_limits<std::size_t>::max(), path);
}

} // namespace corvane
