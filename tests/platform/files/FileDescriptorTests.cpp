/*
 * Checks which object closes a file descriptor and when, through moves, assignment, reset, release
 * and the end of a scope, and how opening a file reports failure. Pipes supply real descriptors
 * for the ownership tests. Those tests note the plain numbers before ownership moves and ask the
 * kernel about them afterwards. The kernel hands out a closed number again, so nothing may be
 * opened between the close and the check.
 */
#include "platform/files/FileDescriptor.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace corvane::platform::fileDescriptorTests {
namespace {

// F_GETFD only reads the descriptor's flags; it fails for a number that is not open and changes
// nothing for one that is.
bool isOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

struct Pipe {
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        reading.reset(ends[0]);
        writing.reset(ends[1]);
    }
    FileDescriptor reading;
    FileDescriptor writing;
};

TEST(FileDescriptorTest, ClosesExactlyTheDescriptorItOwnsWhenItGoesAway) {
    Pipe pipe;
    const int descriptor = pipe.reading.get();
    {
        // The descriptor passes through two owners, and the moved-from objects are read on
        // purpose: each must be empty, or the number would be closed twice.
        FileDescriptor moved = std::move(pipe.reading);
        EXPECT_FALSE(pipe.reading.valid());
        EXPECT_EQ(moved.get(), descriptor);
        FileDescriptor assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        EXPECT_TRUE(isOpen(descriptor));
    }
    EXPECT_FALSE(isOpen(descriptor));
}

TEST(FileDescriptorTest, AssignmentAndResetCloseThePreviousDescriptor) {
    Pipe first;
    Pipe second;
    const int replaced = first.reading.get();
    const int kept = second.reading.get();
    // The target already owns a descriptor, which has to be closed here since nothing else holds
    // its number any more.
    first.reading = std::move(second.reading);
    EXPECT_FALSE(isOpen(replaced));
    EXPECT_TRUE(isOpen(kept));
    first.reading.reset();
    EXPECT_FALSE(isOpen(kept));
}

TEST(FileDescriptorTest, ReleaseHandsOverWithoutClosing) {
    Pipe pipe;
    const int descriptor = pipe.writing.release();
    EXPECT_FALSE(pipe.writing.valid());
    EXPECT_TRUE(isOpen(descriptor));
    FileDescriptor owner(descriptor); // closes it at the end of the test
}

TEST(FileDescriptorTest, OpensCloseOnExecAndReportsFailures) {
    corvane::testing::TemporaryDirectory folder;
    std::error_code error;
    const FileDescriptor file = FileDescriptor::open(folder / "new", O_WRONLY | O_CREAT, 0600, error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_FALSE(error);
    // The flags passed above do not include O_CLOEXEC, so the bit must come from open itself.
    EXPECT_NE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);

    const FileDescriptor folderFile = FileDescriptor::open(folder.path(), O_RDONLY | O_DIRECTORY, 0, error);
    ASSERT_TRUE(folderFile);
    // The name is looked up relative to the open folder and not to the working directory.
    const FileDescriptor inside = FileDescriptor::openAt(folderFile, "new", O_RDONLY, 0, error);
    ASSERT_TRUE(inside) << error.message();
    EXPECT_NE(::fcntl(inside.get(), F_GETFD) & FD_CLOEXEC, 0);

    const FileDescriptor missing = FileDescriptor::open(folder / "missing", O_RDONLY, 0, error);
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace corvane::platform::fileDescriptorTests
