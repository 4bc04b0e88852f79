#pragma once

#include "storage/cursor/CursorInstallation.hpp"

#include <filesystem>

namespace corvane {

// Where Cursor keeps its program and its data for the current user. Every owner of a
// CursorInstallation builds it here, so that all of them read the same files. On macOS these are
// the application bundle and the user's Application Support folder; on Linux the user data lives
// in the configuration folder and the app in one of the places its packages install it to.
namespace CursorLocations {

// The installation of the current user: the home folder, the default app and the user data
// folder of that home.
CursorInstallation current();

// The folder of Cursor's user data for the home folder: "Library/Application Support/Cursor/User"
// in it on macOS; on Linux "Cursor/User" in the configuration folder ($XDG_CONFIG_HOME when it
// is an absolute path, else ".config" in the home folder).
std::filesystem::path userData(const std::filesystem::path& home);

// The folder of the desktop app: "/Applications/Cursor.app" on macOS; on Linux the first of
// "/usr/share/cursor", "/opt/Cursor", "/opt/cursor" that exists, else the app folder inside a
// mounted Cursor AppImage in the temporary folder, else "/usr/share/cursor".
std::filesystem::path defaultApp();

// The folder inside the app whose files are the desktop app's own executables: the bundle's
// "Contents" on macOS, the app folder itself on Linux, which has no such layer.
std::filesystem::path executablesFolder(const std::filesystem::path& app);

} // namespace CursorLocations
} // namespace corvane
