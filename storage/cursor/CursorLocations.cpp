/*
 * Works out where the desktop app and its user data lie, and current() assembles both into a
 * CursorInstallation. The platform branch is chosen at compile time: macOS has fixed locations,
 * while elsewhere userData reads the environment and defaultApp probes the file system on each
 * call. defaultApp gives a path even when it finds no app, so its result need not exist.
 */
#include "storage/cursor/CursorLocations.hpp"

#include "platform/HomeDirectory.hpp"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace corvane::CursorLocations {
namespace {

#ifndef __APPLE__
// The order is the order of preference, and the first entry is also what defaultApp falls back to.
constexpr std::array<std::string_view, 3> installedAppFolders{"/usr/share/cursor", "/opt/Cursor",
                                                              "/opt/cursor"};
// A running AppImage is mounted at a folder of this name in the temporary folder; the app lies
// at the same place inside it as in the package.
constexpr std::array<std::string_view, 2> appImageMountPrefixes{".mount_Cursor", ".mount_cursor"};
constexpr std::string_view appFolderInsideImage = "usr/share/cursor";
// The temporary folder holds few mounts; a crowded one is not searched further.
constexpr int temporaryEntriesSearched = 1000;

// A failed lookup counts as no folder instead of throwing.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::optional<std::filesystem::path> mountedAppImage() {
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::temp_directory_path(error), error);
    // A temporary folder that cannot be determined gives an empty path, which then fails to open,
    // so this one test covers both steps.
    if (error)
        return std::nullopt;
    int searched = 0;
    for (const auto& entry : entries) {
        // Each entry counts, whatever its name, so a mount listed after the first 1000 entries is
        // not found.
        if (++searched > temporaryEntriesSearched)
            break;
        const std::string name = entry.path().filename().string();
        for (const std::string_view prefix : appImageMountPrefixes) {
            if (name.starts_with(prefix) && isFolder(entry.path() / appFolderInsideImage))
                return entry.path() / appFolderInsideImage;
        }
    }
    return std::nullopt;
}
#endif

} // namespace

CursorInstallation current() {
    const std::filesystem::path home = platform::homeDirectory();
    return {.home = home, .app = defaultApp(), .userData = userData(home)};
}

std::filesystem::path userData(const std::filesystem::path& home) {
#ifdef __APPLE__
    return home / "Library/Application Support/Cursor/User";
#else
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty value needs no test of its own: its first character is the terminating null, not a
    // slash.
    const std::filesystem::path folder =
        configHome && configHome[0] == '/' ? std::filesystem::path(configHome) : home / ".config";
    return folder / "Cursor/User";
#endif
}

std::filesystem::path defaultApp() {
#ifdef __APPLE__
    return "/Applications/Cursor.app";
#else
    for (const std::string_view folder : installedAppFolders) {
        if (isFolder(folder))
            return folder;
    }
    if (auto image = mountedAppImage())
        return *image;
    return installedAppFolders.front();
#endif
}

std::filesystem::path executablesFolder(const std::filesystem::path& app) {
#ifdef __APPLE__
    return app / "Contents";
#else
    return app;
#endif
}

} // namespace corvane::CursorLocations
