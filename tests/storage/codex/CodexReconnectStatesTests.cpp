/*
 * Checks CodexSessionLogs::desktopReconnectStates, which walks the sessions folder, reads the
 * recent rollouts, and then checks that the tree has not changed meanwhile. The tests lay out real
 * files, links and folders with writeRollout and set their modification times relative to a fixed
 * `now`. reconnectThreads reduces the outcome to a list of thread ids or to a single failure
 * sentence, which couldNotRead builds for comparison. The walk gives no partial result: one entry
 * it can't accept makes the whole call fail.
 */
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::codexReconnectStatesTests {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;

const Date now = Date::fromUnixSeconds(1757170800); // 2025-09-06T15:00:00Z
constexpr double day = 86400;

// The id of the nth thread of a test.
std::string threadID(int n) {
    // A UUID has 36 characters, and the 37th place is for the terminating null. Padding to 12
    // digits makes n = 7 end in 000000000007, so ids sort in the order of n.
    char id[37];
    std::snprintf(id, sizeof id, "0199a1b2-0000-7000-8000-%012d", n);
    return id;
}

fs::path sessionsOf(const CodexHome& home) {
    return home.root() / "sessions";
}

// A readable desktop rollout of the thread at `relative` below "sessions", modified `age`
// seconds before now.
fs::path writeRollout(const CodexHome& home, const std::string& relative, const std::string& thread,
                      double age = 60) {
    const fs::path file = sessionsOf(home) / relative;
    // The turn is started and never completed, so the state read from this file has the phase
    // "running" and the latest turn "turn-" plus the thread id.
    CodexHome::writeFile(file, testing::sessionMeta(thread, "Codex Desktop") +
                                   testing::event("2025-09-05T13:00:01.000Z",
                                                  {{"type", "task_started"}, {"turn_id", "turn-" + thread}}));
    // Writing stamps the file with the real time, so the age has to be set afterwards. A negative
    // age puts the file ahead of now.
    CodexHome::setModified(file, now.advanced(-age));
    return file;
}

fs::path writeRollout(const CodexHome& home, int n, double age = 60) {
    // These names differ only in the id at the end, so files written this way sort by n within one
    // folder.
    return writeRollout(home, "2025/09/05/rollout-2025-09-05T13-00-00-" + threadID(n) + ".jsonl", threadID(n),
                        age);
}

// The ids of the states read, or the failure's sentence.
std::vector<std::string> reconnectThreads(const CodexHome& home,
                                          const std::function<void()>& beforeRecheck = {}) {
    // The callback is handed on to run after the states are read and before the tree is checked
    // again. A test uses it to change the tree at exactly that moment.
    std::vector<std::string> ids;
    try {
        for (const CodexThreadState& state : home.logs().desktopReconnectStates(now, beforeRecheck))
            ids.push_back(state.id.key());
    } catch (const std::exception& failure) {
        // A failure is returned as a list with one element and drops ids collected so far, so a
        // caller can compare it directly with couldNotRead.
        return {failure.what()};
    }
    return ids;
}

timespec modificationOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // The full timespec is kept, since whole seconds would lose the nanoseconds that the change
    // test depends on.
    return status.st_mtim;
}

void setModification(const fs::path& file, timespec modified) {
    // The first entry is the access time, which UTIME_OMIT leaves as it is; only the modification
    // time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::vector<std::string> couldNotRead(const fs::path& path) {
    return {"Couldn't read " + path.string() + "."};
}

TEST(CodexReconnectStates, AnUnchangedTreeGivesTheStatesOfItsRecentRolloutsInPathOrder) {
    const CodexHome home;
    // The thread numbers run against the path order: thread 3 (09/05, 10:00) comes first, then
    // thread 2 (09/05, 13:00), then thread 1 (09/06). A result in order of creation or id would
    // fail.
    writeRollout(home, "2025/09/06/rollout-2025-09-06T09-00-00-" + threadID(1) + ".jsonl", threadID(1));
    writeRollout(home, "2025/09/05/rollout-2025-09-05T13-00-00-" + threadID(2) + ".jsonl", threadID(2),
                 7 * day);
    writeRollout(home, "2025/09/05/rollout-2025-09-05T10-00-00-" + threadID(3) + ".jsonl", threadID(3), -1);
    writeRollout(home, "2025/08/28/rollout-2025-08-28T13-00-00-" + threadID(4) + ".jsonl", threadID(4),
                 9 * day);
    // Compressed rollouts can't be read, but one this old is passed over. A recent one makes the
    // walk fail, as the next test shows.
    const fs::path compressed = sessionsOf(home) / "2025/08/28/rollout-old.jsonl.zst";
    CodexHome::writeFile(compressed, "");
    CodexHome::setModified(compressed, now.advanced(-9 * day));
    // An ordinary file that isn't named like a rollout is ignored.
    CodexHome::writeFile(sessionsOf(home) / ".DS_Store", "not a rollout");

    const std::vector<CodexThreadState> states = home.logs().desktopReconnectStates(now);
    // This has to be an ASSERT, because the lines below index into the vector.
    ASSERT_EQ(states.size(), 3u) << "9 days old is out of the window, whatever the file";
    EXPECT_EQ(states[0].id.key(), threadID(3)) << "1 s ahead of now is read";
    EXPECT_EQ(states[1].id.key(), threadID(2)) << "7 days old is read";
    EXPECT_EQ(states[2].id.key(), threadID(1));
    EXPECT_EQ(states[2].latestTurn, "turn-" + threadID(1));
    EXPECT_EQ(states[2].phase, "running");
}

TEST(CodexReconnectStates, AnythingTheWalkCannotVouchForFailsWithItsPath) {
    const std::string upper = "0199A1B2-0000-7000-8000-00000000000A";
    const std::string lower = "0199a1b2-0000-7000-8000-00000000000a";
    const struct {
        const char* name;
        std::function<fs::path(const CodexHome&)> tree; // lays out the tree; the path the failure names
    } cases[] = {
        {"no sessions folder", [](const CodexHome& home) { return sessionsOf(home); }},
        {"sessions is a file",
         [](const CodexHome& home) {
             CodexHome::writeFile(sessionsOf(home), "");
             return sessionsOf(home);
         }},
        {"sessions is a link to a folder",
         [](const CodexHome& home) {
             // The link leads to a real, readable folder, so it is the link itself that is
             // refused.
             fs::create_directories(home.root() / "real");
             fs::create_directory_symlink(home.root() / "real", sessionsOf(home));
             return sessionsOf(home);
         }},
        {"a link that is not named like a rollout",
         [](const CodexHome& home) {
             writeRollout(home, 1);
             fs::create_directory_symlink(home.root(), sessionsOf(home) / "2025/shortcut");
             // Links are refused whatever their name, while a plain file with an unrelated name is
             // ignored.
             return sessionsOf(home) / "2025/shortcut";
         }},
        {"an old link to a rollout",
         [](const CodexHome& home) {
             // The target is 30 days old and would be skipped as a plain file. The link to it
             // still fails, so age does not excuse a link.
             const fs::path file = writeRollout(home, 1, 30 * day);
             fs::create_symlink(file, sessionsOf(home) / "rollout-link.jsonl");
             return sessionsOf(home) / "rollout-link.jsonl";
         }},
        {"a rollout 2 s ahead of now", [](const CodexHome& home) { return writeRollout(home, 1, -2); }},
        {"a recent compressed rollout",
         [](const CodexHome& home) {
             const fs::path file = sessionsOf(home) / "2025/rollout-x.jsonl.zst";
             CodexHome::writeFile(file, "");
             CodexHome::setModified(file, now.advanced(-60));
             return file;
         }},
        {"a recent rollout that is a FIFO",
         [](const CodexHome& home) {
             // mkfifo doesn't create parent folders. The name holds a valid thread id and the age
             // is in range, which leaves the file type as the reason for the failure. Opening a
             // FIFO for reading normally blocks until there is a writer, so a walk that did so
             // would hang here.
             fs::create_directories(sessionsOf(home));
             const fs::path fifo = sessionsOf(home) / ("rollout-" + threadID(1) + ".jsonl");
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             CodexHome::setModified(fifo, now.advanced(-60));
             return fifo;
         }},
        {"a name too short for a thread id",
         [](const CodexHome& home) { return writeRollout(home, "rollout-a.jsonl", "a"); }},
        {"two files of one thread, differing in case",
         [&](const CodexHome& home) {
             // Thread ids are compared without regard to case. "A" sorts before "a", so the
             // lower-case file is met second and is the one named.
             writeRollout(home, "2025/rollout-1-" + upper + ".jsonl", upper);
             return writeRollout(home, "2025/rollout-1-" + lower + ".jsonl", lower);
         }},
        {"a folder 17 levels below sessions",
         [](const CodexHome& home) {
             // The folder is empty, yet its depth alone is enough to fail. The next test shows
             // that a rollout inside the 16th level is still read.
             fs::path deep = sessionsOf(home);
             for (int level = 1; level <= 17; ++level)
                 deep /= "d";
             fs::create_directories(deep);
             return deep;
         }},
    };
    for (const auto& c : cases) {
        const CodexHome home;
        const fs::path failing = c.tree(home);
        EXPECT_EQ(reconnectThreads(home), couldNotRead(failing)) << c.name;
    }
}

TEST(CodexReconnectStates, TheWalkIsBoundedAt16LevelsAnd500RecentRollouts) {
    const CodexHome home;
    // One rollout at the deepest permitted level plus n = 1 to 499 makes exactly 500, so both
    // bounds are met at once.
    fs::path deep = sessionsOf(home);
    for (int level = 1; level <= 16; ++level)
        deep /= "d";
    writeRollout(home,
                 (deep / ("rollout-" + threadID(0) + ".jsonl")).lexically_relative(sessionsOf(home)).string(),
                 threadID(0));
    for (int n = 1; n < 500; ++n)
        writeRollout(home, n);
    EXPECT_EQ(reconnectThreads(home).size(), 500u) << reconnectThreads(home).front();

    const fs::path extra = writeRollout(home, 500);
    const std::vector<std::string> failure = reconnectThreads(home);
    ASSERT_EQ(failure.size(), 1u);
    // Only the start of the sentence is checked: the path named must lie below the sessions
    // folder, but which one it is stays open.
    EXPECT_TRUE(failure.front().starts_with("Couldn't read " + sessionsOf(home).string() + "/"))
        << failure.front();
    // Old files do not count against the bound.
    CodexHome::setModified(extra, now.advanced(-9 * day));
    // There are 501 files now, and the aged one lies in the same dated folder as the others. Age
    // is therefore taken from the modification time, not from the folder or file name.
    EXPECT_EQ(reconnectThreads(home).size(), 500u);
}

TEST(CodexReconnectStates, AChangeToTheTreeWhileTheStatesAreReadFailsWithTheSessionsPath) {
    const CodexHome home;
    const fs::path file = writeRollout(home, 1);
    writeRollout(home, 2);
    // All cases share one home and their changes add up; each call begins with the tree the
    // previous case left. The failure names the sessions folder, not the entry that changed.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a file grown, its time kept",
         [&] {
             // With the time put back, the larger size is still there to give the change away.
             const timespec modified = modificationOf(file);
             CodexHome::append(file, "{}\n");
             setModification(file, modified);
         }},
        {"a file touched by a nanosecond",
         [&] {
             timespec modified = modificationOf(file);
             // The remainder keeps tv_nsec in its valid range: 999999999 becomes 0, which still
             // differs from the old value.
             modified.tv_nsec = (modified.tv_nsec + 1) % 1000000000;
             setModification(file, modified);
         }},
        {"a file added", [&] { writeRollout(home, 3); }},
        {"a file replaced by a copy",
         [&] {
             // The copy has the same content, size and modification time but is another file with
             // its own inode. It is made outside the sessions folder, so no extra entry appears
             // there, and the rename then puts it in place of the original.
             const timespec modified = modificationOf(file);
             const fs::path copy = home.root() / "copy";
             fs::copy_file(file, copy);
             fs::rename(copy, file);
             setModification(file, modified);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reconnectThreads(home, c.change), couldNotRead(sessionsOf(home))) << c.name;
    }
    // The count is 3 because "a file added" left its rollout behind. It also shows that the
    // earlier failures came from the changes and not from having a callback.
    EXPECT_EQ(reconnectThreads(home, [] {}).size(), 3u) << "an untouched tree";
}

TEST(CodexReconnectStates, AnEntryOfAnotherUserFailsWithItsPath) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const CodexHome home;
    writeRollout(home, 1);
    // The name is not that of a rollout, so ownership is checked even on entries whose content
    // would be ignored.
    const fs::path notes = sessionsOf(home) / "2025/notes.txt";
    CodexHome::writeFile(notes, "");
    // The process runs as user 0 here, so the new owner is certain to be a different user.
    ASSERT_EQ(::chown(notes.c_str(), 65534, 65534), 0);
    EXPECT_EQ(reconnectThreads(home), couldNotRead(notes));
}

} // namespace
} // namespace corvane::codexReconnectStatesTests
