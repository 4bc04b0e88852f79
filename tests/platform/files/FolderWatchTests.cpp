/*
 * Checks what a folder watch reports between two calls of changes(): nothing, the paths of the
 * entries that changed, or "everything" when single paths cannot be told. Each call takes the
 * pending changes, so most tests make a change, ask once for the report and ask again to see that
 * it is used up. The fixture watches two real folders, and the tests change them through the file
 * system.
 */
#include "platform/files/FolderWatch.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::platform::folderWatchTests {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TemporaryDirectory;
using namespace corvane::platform::testing;

// Starts each test with two watched folders, two files in the first, and no report pending.
class FolderWatchTest : public ::testing::Test {
protected:
    FolderWatchTest() {
        fs::create_directories(day);
        fs::create_directories(other);
        writeFile(day / "a.jsonl", "first\n");
        writeFile(day / "b.jsonl", "second\n");
        // The files are written before the watch begins, and the first report, which is
        // "everything", is taken here. Left pending, it would hide what a test wants to see.
        watch.watch({day.string(), other.string()});
        EXPECT_TRUE(watch.changes().everything) << "the first call knows nothing of before";
    }

    // A null time sets both times to now, which changes the file's metadata but not its content.
    static void touch(const fs::path& path) { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }

    // The order matters: day and other are built from root, and members are destroyed in reverse,
    // so the watch goes before the folder is deleted.
    const TemporaryDirectory root;
    const fs::path day = root / "sessions/2025/09/05";
    const fs::path other = root / "sessions/2025/09/06";
    FolderWatch watch;
};

TEST_F(FolderWatchTest, NothingChangedIsNothingAndReadingIsNoChange) {
    EXPECT_TRUE(watch.changes().none());
    // Opening, reading and listing must not count, or a reader that looks at the files after each
    // report would cause the next one itself.
    EXPECT_EQ(contentOf(day / "a.jsonl"), "first\n");
    (void)entriesIn(day);
    EXPECT_TRUE(watch.changes().none());
}

// The cases run in order on the same files and build on each other: b.jsonl is moved to the other
// folder by "rename", and a.jsonl is gone after "delete". A new case has to fit the state left by
// those before it.
TEST_F(FolderWatchTest, EachChangeOfAnEntryIsReportedOnceByItsPath) {
    const std::string a = (day / "a.jsonl").string();
    const std::string b = (day / "b.jsonl").string();
    const struct {
        const char* change;
        std::function<void()> make;
        std::set<std::string> paths;
    } cases[] = {
        {"append", [&] { std::ofstream(a, std::ios::app) << "more\n"; }, {a}},
        {"rewrite", [&] { writeFile(b, "other\n"); }, {b}},
        {"new time", [&] { touch(a); }, {a}},
        {"new mode", [&] { fs::permissions(b, fs::perms::owner_read); }, {b}},
        {"new file", [&] { writeFile(other / "c.jsonl", "third\n"); }, {(other / "c.jsonl").string()}},
        {"rename", [&] { fs::rename(b, other / "b.jsonl"); }, {b, (other / "b.jsonl").string()}},
        {"delete", [&] { fs::remove(a); }, {a}},
        {"folder's time", [&] { touch(day); }, {day.string()}},
        {"two changes",
         [&] {
             // Creating the file and writing it twice causes several events, but the paths form a
             // set, so one path is reported.
             writeFile(day / "d.jsonl", "x\n");
             writeFile(day / "d.jsonl", "y\n");
         },
         {(day / "d.jsonl").string()}},
    };
    for (const auto& c : cases) {
        c.make();
        const FolderWatch::Changes changes = watch.changes();
        EXPECT_FALSE(changes.everything) << c.change;
        EXPECT_EQ(changes.paths, c.paths) << c.change;
        EXPECT_TRUE(watch.changes().none()) << c.change;
    }
}

// Adding, renaming or removing a folder changes which folders there are, and this is reported as
// "everything" instead of by path. The last two cases take away both watched folders, which is why
// they are created again below.
TEST_F(FolderWatchTest, AFolderAddedOrRemovedMeansEverything) {
    const struct {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"inner folder added", [&] { fs::create_directory(day / "inner"); }},
        {"inner folder removed", [&] { fs::remove(day / "inner"); }},
        {"watched folder renamed", [&] { fs::rename(other, root / "sessions/2025/09/07"); }},
        {"watched folder removed", [&] { fs::remove_all(day); }},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_TRUE(watch.changes().everything) << c.change;
        EXPECT_TRUE(watch.changes().none()) << c.change;
    }
    // Asked for again under their paths, the folders are watched anew, and new to the watch.
    fs::create_directories(day);
    fs::create_directories(other);
    watch.watch({day.string(), other.string()});
    EXPECT_TRUE(watch.changes().everything);
    writeFile(other / "c.jsonl", "third\n");
    // Reporting a single path again shows that the watch on the new folder works, and not just
    // that the call to watch() was noticed.
    EXPECT_EQ(watch.changes().paths, std::set<std::string>{(other / "c.jsonl").string()});
}

// Each call of watch() gives the complete set: a folder left out is dropped, a new one makes the
// next report "everything", and an unchanged set reports nothing.
TEST_F(FolderWatchTest, TheSetOfFoldersFollowsWhatIsAsked) {
    const fs::path added = root / "sessions/2025/09/07";
    fs::create_directories(added);
    watch.watch({day.string(), added.string()});
    EXPECT_TRUE(watch.changes().everything) << "a folder newly watched";
    writeFile(other / "c.jsonl", "no longer watched\n");
    writeFile(added / "c.jsonl", "watched\n");
    EXPECT_EQ(watch.changes().paths, std::set<std::string>{(added / "c.jsonl").string()});
    // The same set again is no news.
    watch.watch({day.string(), added.string()});
    EXPECT_TRUE(watch.changes().none());
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedMeansEverythingUntilItIs) {
    const fs::path missing = root / "sessions/2025/09/08";
    const fs::path file = day / "a.jsonl";
    // Neither a missing path nor a regular file can be watched as a folder.
    for (const fs::path& unwatchable : {missing, file}) {
        watch.watch({day.string(), unwatchable.string()});
        EXPECT_TRUE(watch.changes().everything) << unwatchable;
        // Elsewhere a second call reports nothing; here it must repeat "everything", since changes
        // under that path would go unseen.
        EXPECT_TRUE(watch.changes().everything) << unwatchable << " still";
    }
    fs::create_directories(missing);
    // The folder exists now, but it is watched only once it is asked for again.
    watch.watch({day.string(), missing.string()});
    EXPECT_TRUE(watch.changes().everything);
    EXPECT_TRUE(watch.changes().none());
}

TEST_F(FolderWatchTest, AnOverflowingQueueMeansEverything) {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    // The limit is read from the running system because it can be configured. The loop below makes
    // one event more than fits: with a limit of 16384 it touches files 16385 times before anything
    // is read from the queue.
    long queued = 0;
    ASSERT_TRUE(limit >> queued);
    // Two files in turn, so the kernel cannot merge an event into the one queued before it.
    for (long event = 0; event <= queued; ++event)
        touch(day / (event % 2 == 0 ? "a.jsonl" : "b.jsonl"));
    EXPECT_TRUE(watch.changes().everything);
    EXPECT_TRUE(watch.changes().none());
}

} // namespace
} // namespace corvane::platform::folderWatchTests
