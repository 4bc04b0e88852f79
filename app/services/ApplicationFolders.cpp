#include "app/services/ApplicationFolders.hpp"

#include "networking/control/RuntimeControlServer.hpp"
#include "networking/hook/HookServer.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/paths/AppPaths.hpp"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using platform::FileError;
using Reason = FileError::Reason;

// The user can create, rename and remove entries in the folder.
void requireWritableFolder(const std::filesystem::path& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw platform::lastSystemError("write in", folder);
}

// Nothing at the path, or a regular file of the user that the user can read and write.
void requireUsableFileIfPresent(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw platform::lastSystemError("inspect", file);
    }
    if (S_ISLNK(status.st_mode))
        throw FileError(Reason::symbolicLink, file);
    if (!S_ISREG(status.st_mode))
        throw FileError(Reason::notRegularFile, file);
    if (status.st_uid != platform::currentUserID())
        throw FileError(Reason::wrongOwner, file);
    if (::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
        throw platform::lastSystemError("open", file);
}

void checkSupportFolder(const AppPaths& paths) {
    paths.ensureDirectories();
    for (const auto& folder : {paths.root(), paths.run(), paths.bin()})
        requireWritableFolder(folder);
    // The continuation worker's lock is not among them: the worker's lease judges it, and a fault
    // there leaves only Codex automation unavailable, not approvals and hooks.
    for (const auto& lock : {paths.instanceLock(), HookServer::lockFile(paths.hookSocket()),
                             RuntimeControlServer::lockFile(paths.controlSocket())})
        requireUsableFileIfPresent(lock);
}

// The folder is created by the first save; one that exists must be the user's own.
void checkPreferences(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw platform::lastSystemError("inspect", folder);
    }
    platform::requirePrivateDirectory(folder);
    requireWritableFolder(folder);
    requireUsableFileIfPresent(file);
}

// "Corvane cannot start: " and the error's own sentence, which begins with a quoted path or with
// "Could not".
std::string cannotStart(const std::exception& error) {
    std::string reason = error.what();
    if (!reason.empty())
        reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
    return "Corvane cannot start: " + reason;
}

} // namespace

std::optional<std::string> prepareApplicationFolders(const AppPaths& paths,
                                                     const std::filesystem::path& preferencesFile) {
    try {
        checkSupportFolder(paths);
        checkPreferences(preferencesFile);
    } catch (const std::exception& error) {
        return cannotStart(error);
    }
    return std::nullopt;
}

} // namespace corvane
