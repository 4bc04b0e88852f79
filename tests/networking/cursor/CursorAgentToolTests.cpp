// Asking Cursor's agent tool about itself: only for included billing, and only once the tool is
// installed.
#include "networking/cursor/CursorAgentTool.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::cursorAgentToolTests {
namespace {

using Json = nlohmann::json;
using testing::continuationFailureOf;
using testing::CursorHome;
using testing::ScopedEnvironment;

class CursorAgentToolTest : public ::testing::Test {
protected:
    CursorHome home;
    const CursorInstallation& installation = home.installation();
};

TEST_F(CursorAgentToolTest, ReadAboutRunsTheAgentToolOnlyForIncludedBilling) {
    EXPECT_EQ(CursorAgentTool::readAbout(installation), testing::fakeAbout);
    ASSERT_EQ(home.agentLog().size(), 1u);
    EXPECT_EQ(home.agentLog()[0]["argv"], (Json{"about", "--format", "json"}));

    const ScopedEnvironment key("CURSOR_API_KEY", "secret");
    EXPECT_EQ(continuationFailureOf([&] { CursorAgentTool::readAbout(installation); }),
              "API-key or custom-endpoint billing is incompatible with included-only Cursor work");
    EXPECT_EQ(home.agentLog().size(), 1u);
}

TEST_F(CursorAgentToolTest, ReadAboutStartsNoAgentToolThatIsNotInstalledAndReadsOnceItAppears) {
    const std::filesystem::path agent = home.folder() / ".local/bin/agent";
    const std::filesystem::path aside = home.folder() / "agent-aside";
    std::filesystem::rename(agent, aside);
    // No tool is no account to verify: the sentence says what is missing, where it is looked for
    // and where it comes from.
    const std::string missing = "Cursor CLI is not installed: Corvane looks for Cursor's agent at "
                                "~/.local/bin/agent, where Cursor's own installer puts it";
    EXPECT_EQ(CursorAgentTool::aboutUnavailability(installation), missing);
    EXPECT_EQ(continuationFailureOf([&] { CursorAgentTool::readAbout(installation); }), missing);
    // A file that cannot be run is no agent tool either.
    std::filesystem::copy_file(aside, agent);
    std::filesystem::permissions(agent,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(CursorAgentTool::aboutUnavailability(installation), missing);
    EXPECT_EQ(continuationFailureOf([&] { CursorAgentTool::readAbout(installation); }), missing);
    EXPECT_TRUE(home.agentLog().empty());

    std::filesystem::remove(agent);
    std::filesystem::rename(aside, agent);
    EXPECT_EQ(CursorAgentTool::aboutUnavailability(installation), std::nullopt);
    EXPECT_EQ(CursorAgentTool::readAbout(installation), testing::fakeAbout);
    EXPECT_EQ(home.agentLog().size(), 1u);
}

} // namespace
} // namespace corvane::cursorAgentToolTests
