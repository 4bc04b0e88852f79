/*
 * Reads and writes the files of a run folder and translates the platform layer's failures into the
 * domain's errors. The record goes through OwnedSnapshotFile, while other files are opened by
 * openOwned(), which readOwned() builds on, or created by createOwned(). From these helpers,
 * SystemFileError tells that a file could not be opened, read or created, and DataFault that its
 * content or kind was refused.
 */
#include "engine/native/NativeRunFiles.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/SystemFileError.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

namespace corvane {

std::optional<NativeRunRecord> NativeRunFiles::readRecord(const Uuid& runID) const {
    return OwnedSnapshotFile<NativeRunRecord>(record(runID)).read();
}

void NativeRunFiles::writeRecord(const NativeRunRecord& value) const {
    OwnedSnapshotFile<NativeRunRecord>(record(value.runID)).write(value);
}

platform::OpenedOwnedFile NativeRunFiles::openOwned(const std::filesystem::path& path, std::size_t limit) {
    std::optional<platform::OpenedOwnedFile> opened;
    try {
        opened = platform::openOwnedFile(path, {.maximumSize = limit});
    } catch (const platform::FileError& error) {
        // A link at the path cannot be opened; anything else refused is not the run's own file.
        if (error.unopened())
            throw SystemFileError(FileErrorCode::fileReadUnknown, path);
        throw DataFault(DataFault::invalid);
    }
    // Nothing was opened, yet no exception came; this is reported like a failed open.
    if (!opened)
        throw SystemFileError(FileErrorCode::fileReadUnknown, path);
    return std::move(*opened);
}

std::string NativeRunFiles::readOwned(const std::filesystem::path& path, std::size_t limit) {
    const platform::OpenedOwnedFile opened = openOwned(path, limit);
    std::string bytes;
    try {
        // One byte more than allowed tells a file that grew past the limit since it was opened.
        bytes = platform::readAtMost(opened.file, limit + 1, path);
    } catch (const platform::FileError&) {
        throw SystemFileError(FileErrorCode::fileReadUnknown, path);
    }
    // With a limit of 100, up to 101 bytes are asked for: 100 pass, 101 are refused. The limit
    // must stay below the size_t maximum, or limit + 1 wraps to 0.
    if (bytes.size() > limit)
        throw DataFault(DataFault::invalid);
    return bytes;
}

platform::FileDescriptor NativeRunFiles::createOwned(const std::filesystem::path& path) {
    try {
        return platform::createOwnedFile(path);
    } catch (const platform::FileError&) {
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path);
    }
}

} // namespace corvane
