/*
 * Checks that HelperInstaller copies a bundled tool to a private folder only when the installed
 * copy is missing or differs. Each test starts with a small script as the bundled tool and no
 * destination folder, so the folders and modes found later come from the installer.
 */
#include "platform/files/FileError.hpp"
#include "storage/installers/HelperInstaller.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::helperInstallerTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

ino_t inodeOf(const fs::path& path) {
    // Zeroed first, so a failed stat is reported and still returns 0 instead of an unset value.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

class HelperInstallerTest : public ::testing::Test {
protected:
    HelperInstallerTest() {
        fs::create_directories(bundled.parent_path());
        writeFile(bundled, "#!/bin/sh\nexit 0\n");
    }

    // Nothing but the installed copy may be left in its folder.
    void expectOnlyTheCopyInItsFolder() const {
        // Comparing the full set of names also catches a temporary file left behind by the
        // replacement.
        EXPECT_EQ(entriesIn(destination.parent_path()), std::set<std::string>{"corvane-hook"});
    }

    TemporaryDirectory folder;
    fs::path bundled = folder / "app" / "corvane-hook";
    fs::path destination = folder / "support" / "bin" / "corvane-hook";
    HelperInstaller installer{bundled, destination};
};

TEST_F(HelperInstallerTest, InstallsAMissingCopyIntoAPrivateFolder) {
    EXPECT_FALSE(installer.isCurrent());

    EXPECT_TRUE(installer.installIfNeeded());

    EXPECT_EQ(contentOf(destination), contentOf(bundled));
    EXPECT_EQ(modeOf(destination), 0755u);
    EXPECT_EQ(modeOf(destination.parent_path()), 0700u);
    EXPECT_EQ(modeOf(destination.parent_path().parent_path()), 0700u);
    EXPECT_TRUE(installer.isCurrent());
    expectOnlyTheCopyInItsFolder();
}

TEST_F(HelperInstallerTest, LeavesAnEqualCopyUntouched) {
    ASSERT_TRUE(installer.installIfNeeded());
    const auto modified = fs::last_write_time(destination);
    // Moved back an hour so that any rewrite shows in the time, even on a file system with coarse
    // timestamps.
    fs::last_write_time(destination, modified - std::chrono::hours(1));

    EXPECT_FALSE(installer.installIfNeeded());

    EXPECT_EQ(fs::last_write_time(destination), modified - std::chrono::hours(1));
    EXPECT_TRUE(installer.isCurrent());
}

TEST_F(HelperInstallerTest, ReplacesACopyThatDiffersByOneByte) {
    ASSERT_TRUE(installer.installIfNeeded());
    // Only the digit changes and both scripts have 17 bytes, so comparing sizes would not find the
    // difference.
    writeFile(bundled, "#!/bin/sh\nexit 1\n");
    EXPECT_FALSE(installer.isCurrent());
    const ino_t previous = inodeOf(destination);

    EXPECT_TRUE(installer.installIfNeeded());

    // A new file took the old one's place: an agent starting the hook meanwhile ran one whole copy.
    EXPECT_NE(inodeOf(destination), previous);
    EXPECT_EQ(contentOf(destination), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(modeOf(destination), 0755u);
    EXPECT_TRUE(installer.isCurrent());
    expectOnlyTheCopyInItsFolder();
}

TEST_F(HelperInstallerTest, AMissingShippedToolFailsBeforeWriting) {
    fs::remove(bundled);
    // A missing source makes isCurrent answer false, while installIfNeeded throws before it
    // creates the destination folder.
    EXPECT_FALSE(installer.isCurrent());
    EXPECT_THROW((void)installer.installIfNeeded(), platform::FileError);
    EXPECT_FALSE(fs::exists(destination.parent_path()));
}

} // namespace
} // namespace corvane::helperInstallerTests
