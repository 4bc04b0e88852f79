#pragma once

#include <filesystem>

// Where the agents keep their own configuration, found the way each agent finds it: an
// environment variable naming an absolute folder wins, otherwise the agent's folder in the
// current user's home. Relative values are ignored, since they would depend on our working folder.
namespace corvane {

// $CLAUDE_CONFIG_DIR, otherwise ~/.claude.
std::filesystem::path claudeConfigFolder();

// $CODEX_HOME, otherwise ~/.codex.
std::filesystem::path codexHome();

// ~/.cursor, standardised and with its symbolic links resolved.
std::filesystem::path cursorFolder();

} // namespace corvane
