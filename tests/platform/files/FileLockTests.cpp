/*
 * Checks that a lock file admits one holder at a time, outlives its holder, and is refused with a
 * reason when its path is a link or cannot be opened.
 */
#include "platform/files/FileLock.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::platform::fileLockTests {
namespace {

using corvane::testing::TemporaryDirectory;
using namespace corvane::platform::testing;

TEST(FileLock, OneHolderAtATimeAndTheFileStays) {
    const TemporaryDirectory folder;
    const auto path = folder / "engine.lock";
    {
        // With a umask of 0 nothing is trimmed from the mode, so 0600 must be what the lock asks
        // for.
        const ScopedUmask umask(0);
        auto first = FileLock::tryAcquire(path);
        ASSERT_TRUE(first);
        EXPECT_EQ(modeOf(path), 0600u);
        // A lock already held gives an empty result and no exception, even within the same
        // process.
        EXPECT_FALSE(FileLock::tryAcquire(path));
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    // The file left behind does not count as a held lock.
    EXPECT_TRUE(FileLock::tryAcquire(path));
}

TEST(FileLock, RefusesALinkAndReportsWhatCannotBeOpened) {
    const TemporaryDirectory folder;
    writeFile(folder / "target", "");
    std::filesystem::create_symlink("target", folder / "link.lock");
    EXPECT_EQ(refusalOf([&] { (void)FileLock::tryAcquire(folder / "link.lock"); }),
              FileError::Reason::symbolicLink);
    EXPECT_EQ(refusalOf([&] { (void)FileLock::tryAcquire(folder / "missing" / "x.lock"); }),
              FileError::Reason::io);
}

} // namespace
} // namespace corvane::platform::fileLockTests
