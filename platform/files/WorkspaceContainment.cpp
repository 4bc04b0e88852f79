#include "platform/files/WorkspaceContainment.hpp"

#include "platform/files/CanonicalPath.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::platform {

namespace fs = std::filesystem;

namespace {

// How many times the test looks for an existing entry, stripping one component each time.
constexpr int maximumAttempts = 128;

// The path with its symbolic links resolved; nothing when that fails.
std::optional<std::string> resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return real.string();
}

} // namespace

bool isInsideWorkspace(std::string_view path, std::string_view workspace) {
    if (path.empty() || path.find('\0') != std::string_view::npos || !isAbsolutePath(workspace) ||
        workspace.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string base = canonicalPath(standardisedPath(fs::path(workspace)).string());
    fs::path target = standardisedPath(isAbsolutePath(path) ? fs::path(path) : fs::path(base) / path);

    // The components taken off the end while no entry exists, innermost first.
    std::vector<fs::path> stripped;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) == 0) {
            struct stat followed {};
            if (::stat(target.c_str(), &followed) != 0)
                return false; // a dangling link, or one that cannot be followed
            if (!stripped.empty() && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
                return false;
            const std::optional<std::string> real = resolved(target);
            if (!real)
                return false;
            fs::path inside(*real);
            for (auto component = stripped.rbegin(); component != stripped.rend(); ++component)
                inside /= *component;
            return inside.string().starts_with(base + "/");
        }
        if (errno != ENOENT || target == target.root_path())
            return false;
        stripped.push_back(target.filename());
        target = target.parent_path();
    }
    return false;
}

WorkspaceFolder workspaceFolder(std::string path) {
    return WorkspaceFolder{.path = std::move(path),
                           .canonical = [](std::string_view other) { return canonicalPath(other); },
                           .containment = isInsideWorkspace};
}

} // namespace corvane::platform
