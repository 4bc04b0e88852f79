/*
 * Takes work-queue journals of older versions through their stepwise migration and checks the
 * bytes left on disk. A stored three-record journal is copied into a fresh temporary folder and
 * migrated, after which the journal and its numbered backups are decoded or compared byte for
 * byte. Other cases stop the chain early, let a save do the migrating, plant a backup beforehand,
 * cut a write short with a file size limit, or offer a journal that is empty or mixes versions.
 */
#include "domain/json/Codec.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/storage/work/WorkQueueBuilders.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace corvane::workQueueJournalMigrationTests {
namespace {

namespace fs = std::filesystem;
using namespace testing::workqueue;
using platform::testing::contentOf;
using platform::testing::entriesIn;
using platform::testing::modeOf;
using platform::testing::writeFile;
using testing::outcomeOf;

const fs::path fixture = corvane::testing::fixturesFolder() / "work-queue" / "v1-three-records.jsonl";
const std::string journalName = "work-queue-v1.jsonl";

// The line count is a non-fatal expectation: a file of several lines is reported with its content
// and still handed to the decoder.
WorkQueueJournal::Record onlyRecord(const std::string& content) {
    EXPECT_EQ(std::ranges::count(content, '\n'), 1) << content;
    return json::decodeText<WorkQueueJournal::Record>(content);
}

class WorkQueueJournalMigrationTest : public ::testing::Test {
protected:
    std::set<std::string> entries() const { return entriesIn(folder.path()); }
    // Version 2 gives work-queue-v1.jsonl.v2.backup; the v1 inside the journal's own name stays
    // the same at every version.
    fs::path backup(int version) const {
        return folder / (journalName + ".v" + std::to_string(version) + ".backup");
    }

    // Must stay ahead of url and journal: members are initialised in the order of declaration, and
    // both are built from this folder's path.
    testing::TemporaryDirectory folder;
    fs::path url = folder / journalName;
    WorkQueueJournal journal{url, owner, ownerCodexHome};
};

TEST_F(WorkQueueJournalMigrationTest, AVersion1JournalBecomesOneCompactedRecordBesideFourExactBackups) {
    fs::copy_file(fixture, url);
    const std::string original = contentOf(url);
    const WorkQueueSnapshot before = journal.load();
    ASSERT_EQ(before.items.size(), 3u);

    journal.migrateToVersion5();

    // The whole history has to fit in one line now, so this record must carry all the tasks and
    // their full order by itself.
    const WorkQueueJournal::Record compacted = onlyRecord(contentOf(url));
    EXPECT_EQ(compacted.version, 5);
    EXPECT_EQ(compacted.configuration, WorkQueueConfiguration{});
    EXPECT_EQ(compacted.targets, std::vector<WorkTarget>{});
    EXPECT_EQ(compacted.items, before.items);
    EXPECT_EQ(compacted.order, (std::vector{uuid("C0FFEE00-0000-4000-8000-00000000000C"),
                                            uuid("C0FFEE00-0000-4000-8000-00000000000A"),
                                            uuid("C0FFEE00-0000-4000-8000-00000000000B")}));
    EXPECT_EQ(journal.load(), before);
    EXPECT_EQ(journal.migrationBackup(), backup(1));
    EXPECT_EQ(contentOf(backup(1)), original);
    // Backups 2 to 4 are compacted records too. Raising the copy's version to 5 before comparing
    // shows that, for this data, the later steps change nothing but the version number.
    for (int version = 2; version <= 4; ++version) {
        SCOPED_TRACE(version);
        WorkQueueJournal::Record step = onlyRecord(contentOf(backup(version)));
        EXPECT_EQ(step.version, version);
        step.version = 5;
        EXPECT_EQ(step, compacted);
        EXPECT_EQ(modeOf(backup(version)), 0600u);
    }
    EXPECT_EQ(modeOf(url), 0600u);

    // A second migration finds nothing to do: no further backup appears and the journal keeps its
    // bytes.
    const auto after = entries();
    const std::string migrated = contentOf(url);
    journal.migrateToVersion5();
    EXPECT_EQ(entries(), after);
    EXPECT_EQ(contentOf(url), migrated);
}

TEST_F(WorkQueueJournalMigrationTest, EachChainStopsAtItsVersionAndALaterJournalMakesNoEarlierBackup) {
    fs::copy_file(fixture, url);
    // A backup holds the version being left, so stopping at 3 leaves backups of 1 and 2 and none
    // of 3.
    journal.migrateToVersion3();
    EXPECT_EQ(onlyRecord(contentOf(url)).version, 3);
    EXPECT_EQ(entries(),
              (std::set<std::string>{journalName, journalName + ".v1.backup", journalName + ".v2.backup"}));

    testing::TemporaryDirectory other;
    const WorkQueueJournal second(other / journalName, owner, ownerCodexHome);
    writeFile(other / journalName, line(record(2, {item("C0FFEE00-0000-4000-8000-00000000000A")})));
    // No migrate call is needed here, as loading and saving back brings version 2 to 5. The
    // backups begin at v2 because this file never held version 1.
    second.save(second.load());
    EXPECT_EQ(entriesIn(other.path()),
              (std::set<std::string>{journalName, journalName + ".v2.backup", journalName + ".v3.backup",
                                     journalName + ".v4.backup"}));
    EXPECT_EQ(onlyRecord(contentOf(other / journalName)).version, 5);
}

TEST_F(WorkQueueJournalMigrationTest, ABackupOfOtherBytesHoldsTheJournal) {
    const std::string version1 = contentOf(fixture);
    const std::string version3 = line(record(3, {item("C0FFEE00-0000-4000-8000-00000000000A")}));
    const struct {
        const char* name;
        std::string journal;
        int backupVersion;
        std::string outcome;
    } cases[] = {
        {"version 1", version1, 1, "Queue migration backup differs; retain both files for review"},
        {"version 3", version3, 3, "Queue v3 backup differs; review required"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The loop walks a set of names returned by value, so removing the files does not disturb
        // it.
        for (const std::string& name : entries())
            fs::remove(folder / name);
        writeFile(url, testCase.journal);
        // One extra newline makes the backup differ. Replay ignores blank lines, so only a
        // comparison of bytes can notice it.
        writeFile(backup(testCase.backupVersion), testCase.journal + "\n");
        const auto planted = entries();

        // The explicit migration and the save stop with the same message, and afterwards the
        // journal has its old bytes and no file has come or gone.
        EXPECT_EQ(outcomeOf([&] { journal.migrateToVersion5(); }), testCase.outcome);
        EXPECT_EQ(outcomeOf([&] { journal.save(WorkQueueSnapshot{}); }), testCase.outcome);
        EXPECT_EQ(contentOf(url), testCase.journal);
        EXPECT_EQ(entries(), planted);
    }
}

TEST_F(WorkQueueJournalMigrationTest, AnEqualBackupLeftByAnInterruptedRunLetsTheStepGoOn) {
    fs::copy_file(fixture, url);
    // A run stopped after writing the backup but before replacing the journal leaves this pair,
    // which must not block the next run.
    fs::copy_file(fixture, backup(1));

    journal.migrateToVersion5();
    EXPECT_EQ(onlyRecord(contentOf(url)).version, 5);
    EXPECT_EQ(contentOf(backup(1)), contentOf(fixture));
}

TEST_F(WorkQueueJournalMigrationTest, AnInterruptedBackupLeavesNothingUnderItsName) {
    fs::copy_file(fixture, url);
    const auto planted = entries();
    {
        // Half the journal's size is too little for its backup, so that write fails. The limit
        // ends with this block, which lets the later migration write in full.
        const testing::ScopedFileSizeLimit limit(fs::file_size(url) / 2);
        EXPECT_EQ(outcomeOf([&] { journal.migrateToVersion5(); }), "file error 512");
    }
    // A partial backup under the final name would differ from the journal and hold up later
    // migrations.
    EXPECT_EQ(entries(), planted);
    EXPECT_EQ(contentOf(url), contentOf(fixture));

    journal.migrateToVersion5();
    EXPECT_EQ(contentOf(backup(1)), contentOf(fixture));
    EXPECT_EQ(onlyRecord(contentOf(url)).version, 5);
}

TEST_F(WorkQueueJournalMigrationTest, AnEmptyOrMixedJournalIsNotMigrated) {
    // A lone newline holds no record and so no version to leave: the calls return without an
    // error, a backup or a rewrite.
    writeFile(url, "\n");
    for (const auto& migrate : {&WorkQueueJournal::migrateToVersion2, &WorkQueueJournal::migrateToVersion5})
        (journal.*migrate)();
    EXPECT_EQ(entries(), std::set<std::string>{journalName});
    EXPECT_EQ(contentOf(url), "\n");

    // Version 1 followed by version 2 is refused by each step, even the one to version 2, which
    // the first line alone would suit.
    const std::string mixed =
        line(record(1, {item("C0FFEE00-0000-4000-8000-00000000000A")})) + line(record(2));
    writeFile(url, mixed);
    for (const auto& migrate : {&WorkQueueJournal::migrateToVersion2, &WorkQueueJournal::migrateToVersion3,
                                &WorkQueueJournal::migrateToVersion4, &WorkQueueJournal::migrateToVersion5}) {
        EXPECT_EQ(outcomeOf([&] { (journal.*migrate)(); }),
                  "Work queue version, owner or Codex home does not match");
    }
    EXPECT_EQ(entries(), std::set<std::string>{journalName});
    EXPECT_EQ(contentOf(url), mixed);
}

} // namespace
} // namespace corvane::workQueueJournalMigrationTests
