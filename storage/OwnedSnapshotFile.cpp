#include "storage/OwnedSnapshotFile.hpp"

#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"

#include <sys/stat.h>

namespace corvane::snapshot {
namespace {

// The folder of the file must be a real folder of the owner; its mode is the user's own business.
void requireOwnedFolder(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.parent_path().c_str(), &status) != 0 || status.st_uid != currentOwner() ||
        !S_ISDIR(status.st_mode))
        throw SystemFileError(FileErrorCode::fileWriteNoPermission, path);
}

} // namespace

std::uint32_t currentOwner() {
    return platform::realUserID();
}

std::optional<std::string> readBytes(const std::filesystem::path& path) {
    return readOwnedStoreFile(path, {.owner = currentOwner(),
                                     .maximumSize = maximumBytes,
                                     .refusal = "Invalid native snapshot ownership or size"});
}

void requireSupported(std::int64_t version, std::uint32_t owner) {
    if (version != recordVersion || owner != currentOwner())
        throw Refusal::invalid("Unsupported native snapshot");
}

void replace(const std::filesystem::path& path, const std::function<std::string()>& encode) {
    const std::filesystem::path folder = path.parent_path();
    if (platform::leadsThroughSymbolicLink(folder))
        throw SystemFileError(FileErrorCode::fileWriteNoPermission, path);
    platform::createMissingDirectories(folder);
    requireOwnedFolder(path);
    const std::string bytes = encode();
    if (bytes.size() > maximumBytes)
        throw Refusal::invalid("Native snapshot exceeds 16 MiB");
    try {
        // A link left at the path (one to nothing, since read() refused any other) is replaced
        // itself; nothing is ever written through it.
        platform::writeOwnedFileAtomically(path, bytes,
                                           {.mode = 0600,
                                            .maximumSize = maximumBytes,
                                            .owner = currentOwner(),
                                            .replacesSymbolicLink = true});
    } catch (const platform::FileError&) {
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path);
    }
}

} // namespace corvane::snapshot
