/*
 * Works out the agents' configuration folders afresh on each call, so a changed environment
 * variable takes effect at the next one.
 */
#include "storage/paths/AgentFolders.hpp"

#include "platform/HomeDirectory.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <cstdlib>

namespace corvane {
namespace {

std::filesystem::path fromEnvironment(const char* variable, const char* folderInHome) {
    // An unset variable gives null, which is tested before its text is used; CODEX_HOME=work is
    // relative and so yields ~/.codex.
    if (const char* value = std::getenv(variable); value != nullptr && platform::isAbsolutePath(value)) {
        return value;
    }
    return platform::homeDirectory() / folderInHome;
}

} // namespace

std::filesystem::path claudeConfigFolder() {
    return fromEnvironment("CLAUDE_CONFIG_DIR", ".claude");
}

std::filesystem::path codexHome() {
    return fromEnvironment("CODEX_HOME", ".codex");
}

std::filesystem::path cursorFolder() {
    return platform::canonicalPath((platform::homeDirectory() / ".cursor").string());
}

} // namespace corvane
