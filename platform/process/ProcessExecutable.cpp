/*
 * Reads the /proc links that name running program files and turns such a name into the path where
 * the program is installed.
 */
#include "platform/process/ProcessExecutable.hpp"

#include <array>
#include <string_view>
#include <unistd.h>

namespace corvane::platform {

std::optional<std::string> processExecutablePath(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0)
        return std::nullopt;
    // readlink writes no terminating zero, so the length it returned must bound the string.
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// With no file of that full name, "/opt/tool (deleted)" becomes "/opt/tool"; the result itself
// need not exist.
std::filesystem::path programPlace(std::string kernelPath) {
    constexpr std::string_view replaced = " (deleted)";
    // A file whose own name ends so is taken as it is.
    if (kernelPath.ends_with(replaced) && !std::filesystem::exists(kernelPath))
        kernelPath.resize(kernelPath.size() - replaced.size());
    return kernelPath;
}

std::filesystem::path runningProgramPath() {
    // Throws std::filesystem::filesystem_error when the link cannot be read.
    return programPlace(std::filesystem::read_symlink("/proc/self/exe").native());
}

} // namespace corvane::platform
