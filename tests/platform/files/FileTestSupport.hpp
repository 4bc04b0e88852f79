#pragma once

#include "platform/files/FileError.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Small helpers shared by the file tests: they set files up and look at the result through
// plain system calls, independently of the code under test.
namespace corvane::platform::testing {

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Permission bits of the entry itself, not of what a link points to.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

inline std::set<std::string> entriesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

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
    explicit ScopedUmask(mode_t mask)
        : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Root can hand a file to another user, which is how the ownership checks are exercised.
inline bool runningAsRoot() {
    return ::geteuid() == 0;
}
inline constexpr uid_t otherUser = 65534;

} // namespace corvane::platform::testing
