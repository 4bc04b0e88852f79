#include "platform/HomeDirectory.hpp"

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace corvane::platform {

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME");
        home != nullptr && std::filesystem::path(home).is_absolute()) {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    throw std::runtime_error("The home folder of the current user could not be found.");
}

std::filesystem::path configHomeDirectory() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
        return configHome;
    }
    return homeDirectory() / ".config";
}

} // namespace corvane::platform
