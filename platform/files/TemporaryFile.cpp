#include "platform/files/TemporaryFile.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/files/FileError.hpp"

#include <algorithm>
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

constexpr std::string_view suffix = ".tmp";
constexpr std::size_t tokenDigits = 16; // a 64-bit token in hexadecimal

std::string prefixFor(const std::filesystem::path& destination) {
    return "." + destination.filename().string() + ".";
}

// A hidden name beside the destination's, so a listing shows whose write it belongs to.
std::string randomNameFor(const std::filesystem::path& destination) {
    std::uint64_t token = 0;
    fillRandom(&token, sizeof token);
    char digits[tokenDigits];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), token, 16).ptr;
    return prefixFor(destination) + std::string(std::begin(digits), end) + std::string(suffix);
}

} // namespace

namespace {

bool isToken(std::string_view token) {
    return !token.empty() && token.size() <= tokenDigits && std::ranges::all_of(token, [](char digit) {
        return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
    });
}

} // namespace

bool TemporaryFile::isNameFor(const std::filesystem::path& destination, std::string_view name) {
    const std::string prefix = prefixFor(destination);
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
        return false;
    return isToken(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

bool TemporaryFile::isTemporaryName(std::string_view name) {
    // "." + destination + "." + token + ".tmp", the destination's name not empty.
    if (!name.starts_with('.') || !name.ends_with(suffix))
        return false;
    const std::string_view inner = name.substr(1, name.size() - 1 - std::min(name.size() - 1, suffix.size()));
    const std::size_t dot = inner.rfind('.');
    return dot != std::string_view::npos && dot > 0 && isToken(inner.substr(dot + 1));
}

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
