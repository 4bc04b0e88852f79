#pragma once

#include "platform/files/FileError.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

// Small helpers shared by the file tests: they set files up and look at the result through
// plain system calls, independently of the code under test.
namespace corvane::platform::testing {

void writeFile(const std::filesystem::path& path, std::string_view content);

// The file's bytes, read in one piece (stored files run to megabytes); "" when it cannot be read.
std::string contentOf(const std::filesystem::path& path);

// Permission bits of the entry itself, not of what a link points to.
mode_t modeOf(const std::filesystem::path& path);

std::set<std::string> entriesIn(const std::filesystem::path& folder);

// The reason of the FileError the call throws, or nothing when it returns normally.
template <typename Call>
std::optional<FileError::Reason> refusalOf(Call&& call) {
    try {
        call();
    } catch (const FileError& error) {
        return error.reason();
    }
    return std::nullopt;
}

// Sets the process's umask for the lifetime of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Root can hand a file to another user, which is how the ownership checks are exercised.
bool runningAsRoot();
inline constexpr uid_t otherUser = 65534;

} // namespace corvane::platform::testing
