/*
 * Finds the user's home and configuration folders, taking an environment variable only when it
 * holds an absolute path. Without a usable $HOME, the real user id is looked up through the
 * system's databases or by scanning /etc/passwd, and both lookups pass their entry through the
 * same check. The configuration folder falls back on the home folder, so finding it can throw too.
 */
#include "platform/HomeDirectory.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace corvane::platform {
namespace {

// Room for one entry's texts; an entry that needs more counts as not found.
constexpr std::size_t entryBufferSize = 16384;

// The returned path is a copy: the entry's texts lie in the caller's buffer and go with it.
std::optional<std::filesystem::path> absoluteHome(const passwd* entry) {
    if (entry == nullptr || entry->pw_dir == nullptr || !std::filesystem::path(entry->pw_dir).is_absolute())
        return std::nullopt;
    return entry->pw_dir;
}

std::optional<std::filesystem::path> homeInSystemDatabase(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(entryBufferSize);
    // An unknown user is no error: the call returns 0 and leaves found null, which absoluteHome()
    // turns into nothing.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0)
        return std::nullopt;
    return absoluteHome(found);
}

std::optional<std::filesystem::path> homeInLocalFile(uid_t user) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/etc/passwd", "re"), &std::fclose);
    if (!file)
        return std::nullopt;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(entryBufferSize);
    // The first entry with the user's id decides, even when its folder is not absolute.
    while (::fgetpwent_r(file.get(), &entry, buffer.data(), buffer.size(), &found) == 0) {
        if (found->pw_uid == user)
            return absoluteHome(found);
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path homeDirectory(PasswordLookup lookup) {
    if (const char* home = std::getenv("HOME");
        home != nullptr && std::filesystem::path(home).is_absolute()) {
        return home;
    }
    const uid_t user = ::getuid();
    const auto found = lookup == PasswordLookup::system ? homeInSystemDatabase(user) : homeInLocalFile(user);
    if (!found)
        throw std::runtime_error("The home folder of the current user could not be found.");
    return *found;
}

std::filesystem::path configHomeDirectory() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
        return configHome;
    }
    return homeDirectory() / ".config";
}

} // namespace corvane::platform
