#include "platform/files/TemporaryFile.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane::platform {
namespace {

// A hidden name beside the destination's, so a listing shows whose write it belongs to.
std::string randomNameFor(const std::filesystem::path& destination) {
    std::uint64_t token = 0;
    fillRandom(&token, sizeof token);
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), token, 16).ptr;
    return "." + destination.filename().string() + "." + std::string(std::begin(digits), end) + ".tmp";
}

} // namespace

TemporaryFile::CreatedFile TemporaryFile::createExclusively(const FileDescriptor& folder,
                                                            const std::filesystem::path& destination,
                                                            mode_t mode) {
    // Sixty-four random bits make a clash all but impossible; a few retries cover the rest.
    constexpr int attempts = 8;
    std::error_code error;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string name = randomNameFor(destination);
        FileDescriptor file =
            FileDescriptor::openAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, error);
        if (file)
            return {std::move(name), std::move(file)};
        if (error != std::errc::file_exists)
            break;
    }
    throw FileError("create a temporary file for", destination, error);
}

TemporaryFile::TemporaryFile(const FileDescriptor& folder, const std::filesystem::path& destination,
                             CreatedFile created)
    : folder_(folder)
    , destination_(destination)
    , name_(std::move(created.name))
    , file_(std::move(created.file)) {}

// Delegating to the constructor above makes the object complete as soon as the file exists, so
// the destructor removes it again if anything below throws.
TemporaryFile::TemporaryFile(const FileDescriptor& folder, const std::filesystem::path& destination,
                             mode_t mode)
    : TemporaryFile(folder, destination, createExclusively(folder, destination, mode)) {
    // The umask may have narrowed the mode given to open.
    if (::fchmod(file_.get(), mode) != 0) {
        throw lastSystemError("set the permissions of a temporary file for", destination_);
    }
}

TemporaryFile::~TemporaryFile() {
    if (!placed_)
        ::unlinkat(folder_.get(), name_.c_str(), 0);
}

void TemporaryFile::replaceDestination() {
    file_.reset();
    const std::string destinationName = destination_.filename().string();
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), destinationName.c_str()) != 0) {
        throw lastSystemError("replace", destination_);
    }
    placed_ = true;
}

void TemporaryFile::linkAsNewDestination() {
    file_.reset();
    const std::string destinationName = destination_.filename().string();
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), destinationName.c_str(), 0) != 0) {
        throw lastSystemError("create", destination_);
    }
    // The destination holds the content now; the destructor removes the temporary name.
}

} // namespace corvane::platform
