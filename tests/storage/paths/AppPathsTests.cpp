/*
 * Checks the layout of the support folder, first as composed paths and then as folders on disk.
 * The path tests need no files; the folder tests work in a temporary directory and look at modes
 * and at what was not created after a failure. The data-home variable and the umask belong to the
 * whole process, so the tests that change them put them back.
 */
#include "platform/files/FileError.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::appPathsTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::modeOf;

TEST(AppPaths, ComposesEveryPathUnderTheRoot) {
    const AppPaths paths(fs::path("/r"));
    EXPECT_EQ(paths.hookSocket(), "/r/run/hook-v2.sock");
    EXPECT_EQ(paths.controlSocket(), "/r/run/control.sock");
    EXPECT_EQ(paths.instanceLock(), "/r/run/engine.lock");
    EXPECT_EQ(paths.helper(), "/r/bin/corvane-hook");
    EXPECT_EQ(paths.activityLog(), "/r/activity.jsonl");
    EXPECT_EQ(paths.routingJournal(), "/r/account-routing-v1.json");
    EXPECT_EQ(paths.codexDesktopPreparations(), "/r/codex-desktop-preparations.json");
    EXPECT_EQ(paths.cursor(), "/r/cursor");
    EXPECT_EQ(paths, AppPaths(fs::path("/r")));
    const auto legacy = paths.legacyFiles();
    EXPECT_EQ(legacy.front(), "/r/settings.encrypted");
    EXPECT_EQ(legacy.back(), "/r/hook-installation.json");
    for (const auto& file : legacy)
        EXPECT_EQ(file.parent_path(), "/r");
}

TEST(AppPaths, StandardRootFollowsTheDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(AppPaths::standard().root(), "/data/Corvane");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative data home is ignored in favour of the user's home folder. That folder varies by
    // machine, so just the end of the path is compared.
    EXPECT_TRUE(AppPaths::standard().helper().string().ends_with(".local/share/Corvane/bin/corvane-hook"));
    if (saved) {
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST(AppPaths, EnsureDirectoriesCreatesPrivateFoldersAndIsIdempotent) {
    testing::TemporaryDirectory home;
    const AppPaths paths(home / ".local/share/Corvane");
    // Under this mask a plain mkdir would give 0755, so 0700 below shows that the mode is set on
    // purpose, for the missing parent folders too.
    const mode_t previousMask = ::umask(022);
    paths.ensureDirectories();
    paths.ensureDirectories();
    ::umask(previousMask);
    for (const auto& folder :
         {home / ".local", home / ".local/share", paths.root(), paths.run(), paths.bin()}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
}

TEST(AppPaths, EnsureDirectoriesStopsAtTheFirstUnusableFolder) {
    testing::TemporaryDirectory home;
    const AppPaths paths(home / "Corvane");
    fs::create_directory(paths.root());
    std::ofstream(paths.run()) << "not a folder";
    EXPECT_THROW(paths.ensureDirectories(), platform::FileError);
    // Folders are made in order, run before bin, and the failure at run stops the rest.
    EXPECT_FALSE(fs::exists(paths.bin()));

    fs::remove(paths.run());
    // A root that its group may write to is refused before anything is created inside it.
    fs::permissions(paths.root(), fs::perms::group_write, fs::perm_options::add);
    EXPECT_THROW(paths.ensureDirectories(), platform::FileError);
    EXPECT_FALSE(fs::exists(paths.run()));
}

} // namespace
} // namespace corvane::appPathsTests
