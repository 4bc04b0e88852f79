/*
 * Checks when a digest is computed again and when the kept one is given. The cache gets a function
 * that computes a digest and a limit on what it keeps; the function here notes each file name in
 * reads, so that list shows which requests were not answered from the cache.
 */
#include "platform/files/FileDigestCache.hpp"
#include "platform/files/FileError.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::platform::fileDigestCacheTests {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TemporaryDirectory;
using namespace corvane::platform::testing;

TEST(FileDigestCache, AFileThatChangesWhileItIsReadIsReadAgainNextTime) {
    const TemporaryDirectory folder;
    const fs::path file = folder / "codex";
    writeFile(file, "build 1");
    std::vector<std::string> reads;
    FileDigestCache cache(
        [&](const fs::path& path) {
            // The name is noted first, so the size is 1 during the first read. The new content is
            // 15 bytes against 7, so the change shows in the file's size even if the clock is too
            // coarse to tell the two writes apart.
            reads.push_back(path.filename());
            // The first read races with a new build written in place.
            if (reads.size() == 1)
                writeFile(path, "build 2, longer");
            return "digest " + std::to_string(reads.size());
        },
        4);

    // The first digest is returned but not kept, because the file changed meanwhile. The second
    // call reads again, and the third is answered from the cache, which makes two reads for three
    // calls.
    EXPECT_EQ(cache.digest(file), "digest 1");
    EXPECT_EQ(cache.digest(file), "digest 2");
    EXPECT_EQ(cache.digest(file), "digest 2");
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_THROW(cache.digest(folder / "missing"), FileError);
}

TEST(FileDigestCache, KeepsNoMoreThanItsLimit) {
    const TemporaryDirectory folder;
    for (const char* name : {"a", "b", "c"})
        writeFile(folder / name, name);
    std::vector<std::string> reads;
    FileDigestCache cache(
        [&](const fs::path& path) {
            reads.push_back(path.filename());
            return path.filename().string();
        },
        2);

    for (const char* name : {"a", "b", "a", "b", "c", "a"})
        EXPECT_EQ(cache.digest(folder / name), name);
    // A third file drops what was kept, so the first is read once more.
    EXPECT_EQ(reads, (std::vector<std::string>{"a", "b", "c", "a"}));
}

} // namespace
} // namespace corvane::platform::fileDigestCacheTests
