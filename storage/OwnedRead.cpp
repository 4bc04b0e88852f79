/*
 * Reads a store's file in two layers: readOwnedFileIfPresent tells an absent file from one that
 * has to be read, and readOwnedStoreFile turns the FileError of that read into the errors its
 * callers see. The stat only decides absence; its status goes unused, because the owner and size
 * limits are handed to platform::readOwnedFile.
 */
#include "storage/OwnedRead.hpp"

#include "domain/core/Refusal.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/SystemFileError.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace corvane {

std::optional<std::string> readOwnedFileIfPresent(const std::filesystem::path& path, std::size_t maximumSize,
                                                  uid_t owner) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
        return std::nullopt;
    // Nothing as well when the file went away since the first look.
    return platform::readOwnedFile(path, maximumSize, owner);
}

std::optional<std::string> readOwnedStoreFile(const std::filesystem::path& path,
                                              const OwnedReadRules& rules) {
    try {
        return readOwnedFileIfPresent(path, rules.maximumSize, rules.owner);
    } catch (const platform::FileError& error) {
        using Reason = platform::FileError::Reason;
        if (error.reason() == Reason::symbolicLink)
            throw SystemFileError::symbolicLink(FileErrorCode::fileReadUnknown, path);
        if (error.reason() == Reason::io)
            throw SystemFileError::withCause(FileErrorCode::fileReadUnknown, error.what(), path);
        // Every reason other than symbolicLink and io ends here, with the rules' text alone and no
        // path.
        throw Refusal::invalid(rules.refusal);
    }
}

} // namespace corvane
