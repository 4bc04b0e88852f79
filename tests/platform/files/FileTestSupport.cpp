/*
 * Writes, reads and lists files for the tests with the standard library and plain system calls,
 * and changes the process's umask for the length of a scope.
 */
#include "tests/platform/files/FileTestSupport.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform::testing {

void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    // Calling str() on an rvalue lets the stream give up its buffer without a copy.
    return std::move(content).str();
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    // The value returned on failure has bits outside 07777, so it equals no real mode and a
    // comparison with one fails.
    if (::lstat(path.c_str(), &status) != 0)
        return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

std::set<std::string> entriesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// umask returns the mask it replaces. The mask belongs to the whole process, so threads creating
// files meanwhile are affected too.
ScopedUmask::ScopedUmask(mode_t mask)
    : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() {
    ::umask(previous_);
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

} // namespace corvane::platform::testing
