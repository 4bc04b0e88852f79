/*
 * Derives the installation's paths from its home and user data folders, and judges an environment
 * and a hook's executable. The data root and the agent tool are canonicalised anew on each call,
 * while the database path is only joined together. Executables are compared as text, so both sides
 * go through canonicalPath first.
 */
#include "storage/cursor/CursorInstallation.hpp"

#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorLocations.hpp"

namespace corvane {
namespace {

// The service address the agent tool uses when "CURSOR_API_ENDPOINT" names none; included usage
// is billed only there.
constexpr std::string_view cursorServiceAddress = "https://api2.cursor.sh";

// An absent variable and an empty one both come out as empty text, so callers treat them alike.
std::string nonEmptyValue(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// Whether the path lies strictly below the folder: the folder itself does not.
bool liesBelow(const std::string& path, const std::string& folder) {
    // The closing slash keeps siblings apart: below "/opt/cursor" lies "/opt/cursor/bin/x", but
    // not "/opt/cursor2/x".
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.size() > prefix.size() && path.starts_with(prefix);
}

} // namespace

std::filesystem::path CursorInstallation::dataRoot() const {
    return platform::canonicalPath((home / ".cursor").string());
}

std::filesystem::path CursorInstallation::cli() const {
    return platform::canonicalPath((home / ".local/bin/agent").string());
}

std::filesystem::path CursorInstallation::database() const {
    return userData / "globalStorage/state.vscdb";
}

bool CursorInstallation::includedAuthentication(const std::map<std::string, std::string>& environment) {
    if (!nonEmptyValue(environment, "CURSOR_API_KEY").empty())
        return false;
    const std::string endpoint = nonEmptyValue(environment, "CURSOR_API_ENDPOINT");
    // The comparison is exact, so even the same address with a trailing slash does not qualify.
    return endpoint.empty() || endpoint == cursorServiceAddress;
}

bool CursorInstallation::matchesHookExecutable(const std::optional<std::string>& path,
                                               AgentExecutionSurface surface) const {
    if (!path || !platform::isAbsolutePath(*path))
        return false;
    const std::string executable = platform::canonicalPath(*path);
    switch (surface) {
    case AgentExecutionSurface::cli: {
        const std::filesystem::path agent = cli();
        // The tool's links are already resolved, so "node" is expected beside the real file, not
        // beside a link in ".local/bin".
        return executable == agent.string() || executable == (agent.parent_path() / "node").string();
    }
    case AgentExecutionSurface::desktop:
        return liesBelow(executable,
                         CursorLocations::executablesFolder(platform::canonicalPath(app.string())).string());
    }
    return false;
}

} // namespace corvane
