#include "storage/OwnedRead.hpp"

#include "domain/work/ContinuationFailure.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/SystemFileError.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace corvane {

std::optional<std::string> readOwnedStoreFile(const std::filesystem::path& url, const OwnedReadRules& rules) {
    // Existence is asked through the path, so a link to nothing reads as no file; a link to
    // something is refused by the owned read below.
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw platform::SystemFileError(platform::FileErrorCode::fileReadUnknown);
    }
    try {
        // Nothing as well when the file went away since the first look.
        return platform::readOwnedFile(url, rules.maximumSize, rules.owner);
    } catch (const platform::FileError& error) {
        using Reason = platform::FileError::Reason;
        if (error.reason() == Reason::symbolicLink || error.reason() == Reason::io)
            throw platform::SystemFileError(platform::FileErrorCode::fileReadUnknown);
        throw ContinuationFailure::invalid(rules.refusal);
    }
}

} // namespace corvane
