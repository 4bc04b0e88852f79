/*
 * Loads and replaces one JSON state file, holding what it reads and what it writes to the same
 * owner and data root. Loading goes from raw bytes through decoding to validation. Saving
 * validates the new state first, then makes sure the file about to be replaced would itself load,
 * and only then encodes and writes. A finished write leaves its bytes and the file's version in
 * written_, which the next save compares with the disk to skip that check or the write itself.
 */
#include "storage/cursor/CursorRegistry.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"

#include <sys/stat.h>
#include <utility>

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
            throw Refusal::invalid("Cursor observation file ownership or type is invalid");
        default:
            throw SystemFileError(FileErrorCode::fileReadUnknown, path);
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

std::optional<CursorRegistry::FileVersion> CursorRegistry::currentVersion() const {
    struct stat status {};
    // Any failure of lstat gives nothing, not just a missing file. In saveToFile that never equals
    // a recorded version, so the current file is then read in full.
    if (::lstat(path_.c_str(), &status) != 0)
        return std::nullopt;
    // The status change time is part of the version because a program can set a file's
    // modification time back, but not this one.
    return FileVersion{.stamp = platform::FileStamp::of(status),
                       .changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec),
                       .changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

void CursorRegistry::saveToFile(const CursorRegistryState& state) {
    state.validate(owner_, dataRoot_, platform::canonicalPath);
    if (platform::leadsThroughSymbolicLink(path_))
        throw Refusal::invalid("Cursor observation ownership or path changed");
    // Whatever the current file cannot be loaded as refuses the save as well. The file this
    // registry wrote last, untouched since, was valid then and holds the same bytes now.
    const bool ours = written_ && currentVersion() == written_->version;
    if (!ours) {
        // The decoded state is thrown away: only the exceptions of reading, decoding and
        // validating matter here.
        if (const std::optional<std::string> current = readRegistry(path_))
            (void)decoded(*current);
    }
    platform::createMissingDirectories(path_.parent_path());
    encoder_.encode(state, encoded_);
    // Checked before written_ is touched, so a refused state leaves the file and its record as
    // they were. A text of exactly 8388608 bytes still passes.
    if (encoded_.size() > maximumBytes)
        throw DataFault(DataFault::tooLarge);
    // Already on disk, flushed when it was written.
    if (ours && encoded_ == written_->bytes)
        return;
    // The text last written becomes the buffer of the next save.
    std::string previous = written_ ? std::move(written_->bytes) : std::string();
    // Cleared before the write, so that after a failed one no stale version is left and the next
    // save reads the file again.
    written_.reset();
    try {
        // The shared write creates the new file 0600, flushes it before the rename and the
        // folder after it.
        platform::writeOwnedFileAtomically(
            path_, encoded_, {.mode = 0600, .maximumSize = maximumBytes, .owner = platform::realUserID()});
    } catch (const FileError&) {
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path_);
    }
    // Without a version there is nothing to compare later, so written_ stays empty.
    if (const std::optional<FileVersion> version = currentVersion())
        written_ = Written{.bytes = std::exchange(encoded_, std::move(previous)), .version = *version};
}

} // namespace corvane
