// Which entry on the way to a path another user could change: files, folders and links laid out
// in a temporary folder with the modes under test.
#include "platform/files/ExposedEntry.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace corvane::platform::exposedEntryTests {
namespace {

namespace fs = std::filesystem;
using Reason = FileError::Reason;

// "ok", or the reason and the entry (relative to the test folder) that others could change.
std::string exposure(const fs::path& folder, const fs::path& path) {
    // The effective user is also the one who creates the entries in SetUp, so entries a test
    // leaves alone belong to the expected owner.
    const std::optional<FileError> exposed = exposedEntry(path, ::geteuid());
    if (!exposed)
        return "ok";
    const char* reason = exposed->reason() == Reason::wrongOwner         ? "owner "
                         : exposed->reason() == Reason::writableByOthers ? "writable "
                                                                         : "other ";
    // The path is shown relative to the test folder, whose own name differs from run to run, so
    // "writable open" can be compared as fixed text.
    return reason + exposed->path().lexically_relative(folder).string();
}

// The test folder holds private/ (0700) with program (0700), open/ (0777) with program,
// sticky/ (1777) with program, and links: private/to-open -> ../open/program,
// private/to-private -> program, open/to-private -> ../private/program, and private/up -> .. .
class ExposedEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"private", "open", "sticky"}) {
            fs::create_directories(folder / name);
            std::ofstream(folder / name / "program") << "#!/bin/sh\n";
            // A new file's mode depends on the umask; setting 0700 here keeps the programs from
            // being writable by others unless a test asks for it.
            fs::permissions(folder / name / "program", fs::perms::owner_all);
        }
        fs::permissions(folder / "private", fs::perms::owner_all);
        // The mode is set after creation because the umask does not trim a chmod, while a folder
        // created with 0777 would usually lose the write bits under test.
        fs::permissions(folder / "open", fs::perms::all);
        // In a folder with the sticky bit, a user can add entries but cannot rename or remove
        // those of others, which is why this one is expected to pass although everyone may write
        // to it.
        fs::permissions(folder / "sticky", fs::perms::all | fs::perms::sticky_bit);
        fs::create_symlink("../open/program", folder / "private/to-open");
        fs::create_symlink("program", folder / "private/to-private");
        fs::create_symlink("../private/program", folder / "open/to-private");
        fs::create_symlink("..", folder / "private/up");
    }

    corvane::testing::TemporaryDirectory folder;
};

// The links are followed entry by entry: private/to-open leads through ../open/program, so open is
// named although private and the program itself are closed to others. For open/to-private the walk
// already ends at open, where the link itself could be swapped.
TEST_F(ExposedEntryTest, NamesTheFirstEntryOthersCouldChangeOnTheWayAsResolved) {
    fs::permissions(folder / "sticky/program", fs::perms::owner_all | fs::perms::others_write);
    const struct {
        const char* path;
        std::string exposure;
    } cases[] = {
        {"private/program", "ok"},
        {"private/to-private", "ok"},
        {"private/up/private/program", "ok"},
        {"open/program", "writable open"},
        {"private/to-open", "writable open"},
        {"open/to-private", "writable open"},
        {"sticky", "ok"},
        {"sticky/program", "writable sticky/program"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.path);
        EXPECT_EQ(exposure(folder.path(), folder / example.path), example.exposure);
    }
}

// The changes of owner add up in the course of the test, so each expectation names the first
// foreign entry on its own way.
TEST_F(ExposedEntryTest, AnEntryOfAnotherUserIsExposed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    // lchown changes the entry itself and not what a link points to, which the last case with
    // private/up depends on.
    ASSERT_EQ(::lchown((folder / "private/program").c_str(), 4242, 4242), 0);
    EXPECT_EQ(exposure(folder.path(), folder / "private/program"), "owner private/program");
    EXPECT_EQ(exposure(folder.path(), folder / "private/to-private"), "owner private/program");
    // The owner of a folder can replace its entries in spite of the sticky bit, so the folder is
    // named before the program in it.
    ASSERT_EQ(::lchown((folder / "sticky").c_str(), 4242, 4242), 0);
    EXPECT_EQ(exposure(folder.path(), folder / "sticky/program"), "owner sticky");
    ASSERT_EQ(::lchown((folder / "private/up").c_str(), 4242, 4242), 0);
    // Past the link the way goes on to open, which everyone may write to; the answer "owner
    // private/up" shows that the link is judged before its target.
    EXPECT_EQ(exposure(folder.path(), folder / "private/up/open"), "owner private/up");
}

// A missing entry, a file used as a folder and a link to itself each throw, because an empty
// result would read as "ok".
TEST_F(ExposedEntryTest, AWayThatCannotBeWalkedThrows) {
    fs::create_symlink("loop", folder / "private/loop");
    for (const char* path : {"private/missing", "private/program/below", "private/loop"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(exposedEntry(folder / path, ::geteuid()), FileError);
    }
}

} // namespace
} // namespace corvane::platform::exposedEntryTests
