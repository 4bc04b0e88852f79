/*
 * Checks that an agent's folder comes from its own environment variable when that holds an
 * absolute path and from HOME otherwise, and that a linked Cursor folder is resolved to its
 * target.
 */
#include "storage/paths/AgentFolders.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::agentFoldersTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

TEST(AgentFolders, FollowTheAgentsEnvironmentOrTheHomeFolder) {
    TemporaryDirectory home;
    fs::create_directories(home / "cursor-data");
    fs::create_directory_symlink(home / "cursor-data", home / ".cursor");
    const ScopedEnvironment homeVariable("HOME", home.path().string());
    {
        const ScopedEnvironment claude("CLAUDE_CONFIG_DIR", std::nullopt);
        // A relative value counts as unset, so codexHome() falls back to .codex in the home
        // folder.
        const ScopedEnvironment codex("CODEX_HOME", "relative/codex");
        EXPECT_EQ(claudeConfigFolder(), home / ".claude");
        EXPECT_EQ(codexHome(), home / ".codex");
    }
    {
        const ScopedEnvironment claude("CLAUDE_CONFIG_DIR", "/profiles/claude");
        const ScopedEnvironment codex("CODEX_HOME", "/profiles/codex");
        EXPECT_EQ(claudeConfigFolder(), "/profiles/claude");
        EXPECT_EQ(codexHome(), "/profiles/codex");
    }
    // The link .cursor is followed: the result is the folder it points to.
    EXPECT_EQ(cursorFolder(), home / "cursor-data");
}

} // namespace
} // namespace corvane::agentFoldersTests
