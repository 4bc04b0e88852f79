#include "storage/cursor/CursorRegistry.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"

namespace corvane {
namespace {

using platform::FileError;

std::optional<std::string> readRegistry(const std::filesystem::path& path) {
    try {
        return readOwnedFileIfPresent(path, CursorRegistry::maximumBytes, platform::realUserID());
    } catch (const FileError& error) {
        switch (error.reason()) {
        case FileError::Reason::tooLarge:
            throw DataFault(DataFault::tooLarge);
        case FileError::Reason::notRegularFile:
        case FileError::Reason::wrongOwner:
            throw ContinuationFailure::invalid("Cursor observation file ownership or type is invalid");
        default:
            throw SystemFileError(FileErrorCode::fileReadUnknown);
        }
    }
}

} // namespace

CursorRegistryState CursorRegistry::decoded(const std::string& bytes) const {
    CursorRegistryState state = json::decodeText<CursorRegistryState>(bytes);
    state.validate(owner_, dataRoot_, platform::canonicalPath);
    return state;
}

CursorRegistryState CursorRegistry::load() const {
    return withFileContext(path_, [this] {
        const std::optional<std::string> bytes = readRegistry(path_);
        if (!bytes)
            return CursorRegistryState{.owner = owner_, .dataRoot = dataRoot_};
        return decoded(*bytes);
    });
}

void CursorRegistry::save(const CursorRegistryState& state) {
    withFileContext(path_, [&] { saveToFile(state); });
}

void CursorRegistry::saveToFile(const CursorRegistryState& state) {
    state.validate(owner_, dataRoot_, platform::canonicalPath);
    if (platform::leadsThroughSymbolicLink(path_))
        throw ContinuationFailure::invalid("Cursor observation ownership or path changed");
    // Whatever the current file cannot be loaded as refuses the save as well. A file that still
    // holds what this registry wrote last was valid then and is the same now.
    const std::optional<std::string> current = readRegistry(path_);
    if (current && current != written_)
        (void)decoded(*current);
    platform::createMissingDirectories(path_.parent_path());
    std::string bytes = encoder_.encode(state);
    if (bytes.size() > maximumBytes)
        throw DataFault(DataFault::tooLarge);
    written_.reset();
    try {
        // The shared write creates the new file 0600, flushes it before the rename and the
        // folder after it.
        platform::writeOwnedFileAtomically(
            path_, bytes, {.mode = 0600, .maximumSize = maximumBytes, .owner = platform::realUserID()});
    } catch (const FileError&) {
        throw SystemFileError(FileErrorCode::fileWriteUnknown);
    }
    written_ = std::move(bytes);
}

} // namespace corvane
