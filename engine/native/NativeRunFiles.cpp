#include "engine/native/NativeRunFiles.hpp"

#include "domain/core/SystemFileError.hpp"
#include "domain/hook/HookWireError.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

std::optional<NativeRunRecord> NativeRunFiles::readRecord(const Uuid& runID) const {
    return OwnedSnapshotFile<NativeRunRecord>(record(runID)).read();
}

void NativeRunFiles::writeRecord(const NativeRunRecord& value) const {
    OwnedSnapshotFile<NativeRunRecord>(record(value.runID)).write(value);
}

std::string NativeRunFiles::readOwned(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    // Without blocking, so that a FIFO put at the path is refused instead of waited on.
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, error);
    if (!file)
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || status.st_uid != platform::currentUserID() ||
        !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > limit)
        throw HookWireError(HookWireError::invalid);
    // One byte more than allowed tells a file that grew past the limit since the check.
    std::string bytes = platform::readAtMost(file, limit + 1, path);
    if (bytes.size() > limit)
        throw HookWireError(HookWireError::invalid);
    return bytes;
}

platform::FileDescriptor NativeRunFiles::createOwned(const std::filesystem::path& path) {
    std::error_code error;
    platform::FileDescriptor file = platform::FileDescriptor::open(
        path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, S_IRUSR | S_IWUSR, error);
    // The mode is set again on the new file, whatever the umask took away.
    if (!file || ::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0)
        throw SystemFileError(FileErrorCode::fileWriteUnknown);
    return file;
}

} // namespace corvane
