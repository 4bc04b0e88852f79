/*
 * Checks how ensurePrivateDirectory and createMissingDirectories make folders, which existing
 * paths they accept, and which FileError reason they give when they refuse. The tests work in
 * fresh temporary folders, so the only state they share is the process umask, which two of them
 * change for the length of a block. The refusals are a table: a row plants one path, and the loop
 * then compares the reason and looks for the path in the message.
 */
#include "platform/files/PrivateDirectory.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::platform::privateDirectoryTests {
namespace {

using Reason = FileError::Reason;
using corvane::testing::TemporaryDirectory;
using namespace corvane::platform::testing;

TEST(EnsurePrivateDirectoryTest, CreatesTheFolderWithMode0700WhateverTheUmask) {
    TemporaryDirectory folder;
    {
        // This umask takes the owner's write bit too: a folder made with mode 0700 alone would end
        // up as 0700 & ~0277 = 0500. The mode therefore has to be set apart from the creation.
        const ScopedUmask scopedUmask(0277);
        ensurePrivateDirectory(folder / "private");
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "private"));
    EXPECT_EQ(modeOf(folder / "private"), 0700u);
    // A folder that is already there and private is accepted, so callers may repeat the call.
    EXPECT_NO_THROW(ensurePrivateDirectory(folder / "private"));
}

TEST(EnsurePrivateDirectoryTest, AcceptsAnExistingFolderOthersCanOnlyRead) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "shared");
    // The mode is set in a second step because the umask would cut the one given at creation.
    std::filesystem::permissions(folder / "shared", static_cast<std::filesystem::perms>(0755));
    EXPECT_NO_THROW(ensurePrivateDirectory(folder / "shared"));
    // Accepting a folder leaves its mode alone: 0755 is not tightened to 0700.
    EXPECT_EQ(modeOf(folder / "shared"), 0755u);
}

// Sets something up below the test folder and gives the path to check.
struct UnsafeFolder {
    const char* name;
    // Runs only when the loop reaches the row, in that row's own folder.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> plant;
    Reason expected;
};

TEST(EnsurePrivateDirectoryTest, RefusesAnythingButAPrivateFolderOfTheUser) {
    // Gives a function for the plant field. The mode is captured by value because that function
    // runs long after this call has returned.
    const auto folderWithMode = [](mode_t mode) {
        return [mode](const std::filesystem::path& folder) {
            std::filesystem::create_directory(folder / "private");
            std::filesystem::permissions(folder / "private", static_cast<std::filesystem::perms>(mode));
            return folder / "private";
        };
    };
    const std::vector<UnsafeFolder> cases{
        {"link to a private folder",
         [](const auto& folder) {
             std::filesystem::create_directory(folder / "real");
             // The relative target is resolved from the folder that holds the link, so the link
             // does reach "real" and is refused for being a link, not for leading nowhere.
             std::filesystem::create_directory_symlink("real", folder / "private");
             return folder / "private";
         },
         Reason::symbolicLink},
        {"dangling link",
         [](const auto& folder) {
             std::filesystem::create_symlink("missing", folder / "private");
             return folder / "private";
         },
         Reason::symbolicLink},
        {"file",
         [](const auto& folder) {
             writeFile(folder / "private", "");
             return folder / "private";
         },
         Reason::notDirectory},
        {"group-writable folder", folderWithMode(0770), Reason::writableByOthers},
        {"world-writable folder", folderWithMode(0703), Reason::writableByOthers},
        {"missing parent", [](const auto& folder) { return folder / "missing" / "private"; }, Reason::io},
    };
    for (const UnsafeFolder& unsafe : cases) {
        SCOPED_TRACE(unsafe.name);
        // A new folder for each row, since the rows all use the name "private" or a path that must
        // be missing.
        TemporaryDirectory folder;
        const std::filesystem::path path = unsafe.plant(folder.path());
        try {
            ensurePrivateDirectory(path);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.reason(), unsafe.expected);
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

TEST(EnsurePrivateDirectoryTest, RefusesAFolderOfAnotherUser) {
    if (!runningAsRoot())
        GTEST_SKIP() << "only root can give a folder to another user";
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "theirs");
    ::chmod((folder / "theirs").c_str(), 0700);
    // With mode 0700 the owner is the only thing wrong with the folder, so the refusal cannot come
    // from the write bits.
    ASSERT_EQ(::chown((folder / "theirs").c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(refusalOf([&] { ensurePrivateDirectory(folder / "theirs"); }), Reason::wrongOwner);
}

TEST(CreateMissingDirectoriesTest, CreatesOnlyTheMissingFoldersPrivately) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "shared");
    // Group-writable, which ensurePrivateDirectory would refuse; here an existing folder on the
    // way is passed through and keeps its mode.
    std::filesystem::permissions(folder / "shared", static_cast<std::filesystem::perms>(0775));
    {
        const ScopedUmask scopedUmask(0277);
        // Under this umask "a" would be left as 0500, where an ordinary user could not create "b".
        // Each new folder needs its final mode before the next one is made in it.
        createMissingDirectories(folder / "shared" / "a" / "b");
        createMissingDirectories(folder / "shared" / "a" / "b");
    }
    EXPECT_EQ(modeOf(folder / "shared"), 0775u);
    EXPECT_EQ(modeOf(folder / "shared" / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "shared" / "a" / "b"), 0700u);
}

TEST(CreateMissingDirectoriesTest, RefusesAFileInTheWay) {
    TemporaryDirectory folder;
    writeFile(folder / "file", "");
    // The reason depends on where the file stands: as the last component it is found and is no
    // directory, while a path below it fails as an input/output error, like a missing parent.
    EXPECT_EQ(refusalOf([&] { createMissingDirectories(folder / "file"); }), Reason::notDirectory);
    EXPECT_EQ(refusalOf([&] { createMissingDirectories(folder / "file" / "below"); }), Reason::io);
}

} // namespace
} // namespace corvane::platform::privateDirectoryTests
