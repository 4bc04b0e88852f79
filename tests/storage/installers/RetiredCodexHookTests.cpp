/*
 * Drives the removal of one retired command from a Codex hooks file, with the Codex home and the
 * support folder both inside a temporary directory. A test plants a hooks.json, calls
 * removeIfInstalled() and compares the bytes, modes or error sentences that result. The planted
 * entries take their command from the hook object itself, so they match what the removal looks
 * for; the first test pins that command's text separately.
 */
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "storage/installers/RetiredCodexHook.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::retiredCodexHookTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const foreignItemText = "Codex hook cleanup requires user-owned files without symlinks";

// Members are initialised in the order declared, and later ones build on earlier ones: folder,
// then the paths in it, then the hook, then its command. The support folder is not created here,
// so a test can tell from its existence whether a backup was made.
class RetiredCodexHookTest : public ::testing::Test {
protected:
    RetiredCodexHookTest() { fs::create_directories(home); }

    std::string entry(std::string_view command) const {
        return R"({"type":"command","command":)" + json::write(json::Json(std::string(command))) + "}";
    }

    TemporaryDirectory folder;
    AppPaths paths{folder / "support"};
    fs::path home = folder / ".codex";
    fs::path hooksFile = home / "hooks.json";
    RetiredCodexHook hook = RetiredCodexHook::standard(paths, home);
    std::string retired = hook.command();
};

TEST_F(RetiredCodexHookTest, CommandNamesTheHelperInCodexMode) {
    EXPECT_EQ(retired, "'" + paths.helper().string() + "' --corvane-hook-v2 --agent codex");
    // A quote inside a single-quoted shell word has to close the word, add an escaped quote and
    // open it again: o'neil becomes o'\''neil.
    EXPECT_EQ(RetiredCodexHook("/c", "/o'neil/corvane-hook", "/b").command(),
              "'/o'\\''neil/corvane-hook' --corvane-hook-v2 --agent codex");
}

TEST_F(RetiredCodexHookTest, RemovesTheEntryAndLeavesAnEmptiedListInPlace) {
    const std::string original =
        R"({"model": "o3/mini", "hooks": {"PermissionRequest": [{"hooks": [)" + entry(retired) + "]}]}}";
    writeFile(hooksFile, original);

    hook.removeIfInstalled();

    // The group held nothing but the retired entry and goes with it, while the event keeps its
    // empty list. The rewrite sorts the keys, so "hooks" now precedes "model", and escapes the
    // slash in o3/mini.
    EXPECT_EQ(contentOf(hooksFile), "{\n"
                                    "  \"hooks\" : {\n"
                                    "    \"PermissionRequest\" : [\n"
                                    "\n"
                                    "    ]\n"
                                    "  },\n"
                                    "  \"model\" : \"o3\\/mini\"\n"
                                    "}\n");
    EXPECT_EQ(modeOf(hooksFile), 0600u);
    const fs::path backup = paths.root() / "codex-hooks-before-removal.json";
    EXPECT_EQ(contentOf(backup), original);
    EXPECT_EQ(modeOf(backup), 0600u);

    // A second removal finds a backup already there and must keep it, or the user's first original
    // would be lost.
    writeFile(hooksFile, R"({"hooks":{"PermissionRequest":[{"hooks":[)" + entry(retired) + "]}]}}");
    hook.removeIfInstalled();
    EXPECT_EQ(contentOf(backup), original);
}

TEST_F(RetiredCodexHookTest, KeepsEveryOtherEntryGroupAndEvent) {
    // Differs from the retired command in the helper's path alone, so matching on the flags would
    // wrongly remove it.
    const std::string otherPath = "'/old/corvane-hook' --corvane-hook-v2 --agent codex";
    writeFile(hooksFile, R"({"hooks":{"PermissionRequest":[{"matcher":"*","hooks":[)" + entry(retired) + "," +
                             entry("/usr/bin/notify") + R"(]},{"hooks":[)" + entry(otherPath) +
                             R"(]},{"other":1}],)" + R"("Stop":[{"hooks":[)" + entry(retired) + "]}]}}");

    hook.removeIfInstalled();

    // The first group survives because another entry remains in it. The same command under "Stop"
    // stays too: PermissionRequest is the one event cleaned.
    EXPECT_EQ(contentOf(hooksFile),
              json::write(
                  json::parse(R"({"hooks":{"PermissionRequest":[{"matcher":"*","hooks":[)" +
                              entry("/usr/bin/notify") + R"(]},{"hooks":[)" + entry(otherPath) +
                              R"(]},{"other":1}],"Stop":[{"hooks":[)" + entry(retired) + "]}]}}"),
                  {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true, .finalLineFeed = true}));
    // The expected text above comes from the same writer, so the slash escaping is checked here
    // against a literal.
    EXPECT_NE(contentOf(hooksFile).find("\\/usr\\/bin\\/notify"), std::string::npos);
}

TEST_F(RetiredCodexHookTest, LeavesFilesWithoutTheEntryAlone) {
    // Valid JSON with an unexpected shape below the top level counts as "not installed": no error,
    // and no reformatting either.
    for (const std::string& content :
         {std::string("{}"), std::string(R"({"hooks":[]})"),
          std::string(R"({"hooks":{"PermissionRequest":{}}})"),
          std::string(R"({"hooks":{"PermissionRequest":[1]}})"),
          std::string(R"({"hooks":{"PermissionRequest":[{"hooks":")" + std::string("x") + "\"}]}}"),
          R"({"hooks":{"Stop":[{"hooks":[)" + entry(retired) + "]}]}}",
          R"({"hooks": {"PermissionRequest": [{"hooks": [)" +
              entry("/other --corvane-hook-v2 --agent codex") + "]}]}}"}) {
        SCOPED_TRACE(content);
        writeFile(hooksFile, content);
        hook.removeIfInstalled();
        EXPECT_EQ(contentOf(hooksFile), content);
    }
    fs::remove(hooksFile);
    hook.removeIfInstalled();
    EXPECT_FALSE(fs::exists(hooksFile));
    // No backup was made for the files in the loop either, since none of them was to be changed.
    EXPECT_FALSE(fs::exists(paths.root()));
}

TEST_F(RetiredCodexHookTest, RefusesLinksAndUnknownFormats) {
    const std::string installed = R"({"hooks":{"PermissionRequest":[{"hooks":[)" + entry(retired) + "]}]}}";
    const fs::path realHome = folder / "real-codex";
    fs::create_directories(realHome);
    writeFile(realHome / "hooks.json", installed);

    fs::create_symlink(realHome / "hooks.json", hooksFile);
    EXPECT_EQ(errorSentenceOf([&] { hook.removeIfInstalled(); }), foreignItemText);

    // Here hooks.json is a regular file, but the folder leading to it is a link, which is refused
    // as well.
    const fs::path linkedHome = folder / "linked-codex";
    fs::create_directory_symlink(realHome, linkedHome);
    EXPECT_EQ(errorSentenceOf([&] { RetiredCodexHook::standard(paths, linkedHome).removeIfInstalled(); }),
              foreignItemText);
    EXPECT_EQ(contentOf(realHome / "hooks.json"), installed);

    // Removes the link itself, not its target, so the next write makes a regular file here.
    fs::remove(hooksFile);
    writeFile(hooksFile, "[" + installed + "]");
    EXPECT_EQ(errorSentenceOf([&] { hook.removeIfInstalled(); }),
              "Unknown Codex hooks format; nothing changed");
    writeFile(hooksFile, "{");
    EXPECT_THROW(hook.removeIfInstalled(), json::DecodingError);
    EXPECT_FALSE(fs::exists(paths.root()));
}

} // namespace
} // namespace corvane::retiredCodexHookTests
