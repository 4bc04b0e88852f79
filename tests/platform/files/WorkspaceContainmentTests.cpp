/*
 * Checks which paths isInsideWorkspace counts as inside, using a real folder tree with links, for
 * files that exist and for files still to be created. SetUp builds the tree anew for each test.
 * One test runs a table of paths against workspace spellings; the other finds the exact depth at
 * which the search for an existing ancestor gives up.
 */
#include "platform/files/WorkspaceContainment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace corvane::workspaceContainmentTests {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A workspace with a folder and a file, a folder beside it, and links: one to the folder beside,
// one to a folder inside, one to nothing, and one to the workspace itself from outside.
class WorkspaceContainmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(workspace / "src");
        fs::create_directories(folder / "outside");
        std::ofstream(workspace / "src/main.c") << "int main() {}\n";
        fs::create_directory_symlink(folder / "outside", workspace / "escape");
        fs::create_directory_symlink(workspace / "src", workspace / "source");
        // The link exists but its target does not. It must not pass for a plain missing name:
        // "new.c" is accepted, "dangling" is not.
        fs::create_symlink(folder / "missing", workspace / "dangling");
        fs::create_directory_symlink(workspace, folder / "workspace-link");
    }

    testing::TemporaryDirectory folder;
    // Must stay declared after folder, because members are initialised in order of declaration.
    fs::path workspace = folder / "workspace";
};

TEST_F(WorkspaceContainmentTest, APathIsInsideWhenItsNearestExistingAncestorResolvesInsideTheWorkspace) {
    const std::string ws = workspace.string();
    // The workspace does not count as inside itself, and a relative workspace or "/" contains
    // nothing. The s suffix keeps the zero byte in "src\0x.c"; without it the string would end at
    // "src", a folder that is inside.
    const struct {
        std::string path;
        std::string workspace;
        bool inside;
    } cases[] = {
        {"src/new/file.c", ws, true},
        {"src/main.c", ws, true},
        {(workspace / "src/main.c").string(), ws, true},
        {"source/new.c", ws, true},
        {"./src/../src/x.c", ws, true},
        {"new.c", (folder / "workspace-link").string(), true},
        {(workspace / "src/x.c").string(), (folder / "workspace-link/./src/..").string(), true},
        {"../outside/x.c", ws, false},
        {"src/../../outside/x.c", ws, false},
        {ws, ws, false},
        {".", ws, false},
        {"escape/x.c", ws, false},
        {"escape", ws, false},
        {"dangling", ws, false},
        {"dangling/x.c", ws, false},
        {"src/main.c/x", ws, false},
        {"src\0x.c"s, ws, false},
        {"", ws, false},
        {"/etc/passwd", ws, false},
        {"src/x.c", "workspace", false},
        {"x.c", "/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isInsideWorkspace(c.path, c.workspace), c.inside)
            << c.path << " in " << c.workspace;
}

TEST_F(WorkspaceContainmentTest, AMissingPathIsJudgedByAnAncestorAtMost128ComponentsUp) {
    std::string deep = "src";
    for (int n = 0; n < 127; ++n)
        deep += "/d";
    EXPECT_TRUE(platform::isInsideWorkspace(deep, workspace.string()))
        << "127 missing components, found at the 128th look";
    // One component more puts "src" at the 129th look, so the answer is false although the path
    // would lie inside.
    EXPECT_FALSE(platform::isInsideWorkspace(deep + "/d", workspace.string()));
}

} // namespace
} // namespace corvane::workspaceContainmentTests
