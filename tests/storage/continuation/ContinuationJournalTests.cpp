/*
 * Checks the continuation journal, a file with one JSON record per line, through both its methods
 * and the raw bytes on disk. Appending, configuring and migrating add records; records() returns
 * them one by one, while actions() folds them to the last record of each action. Several tests
 * plant content by hand, such as torn lines, foreign owners, links or a FIFO, and check that a
 * refused operation reports the expected failure and leaves the file as it was. Compaction is
 * checked against the original lines, byte for byte. The fixture's manual clock makes record dates
 * predictable.
 */
#include "domain/core/Clock.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "storage/SystemFileError.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvane::continuationJournalTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::contentOf;
using platform::testing::modeOf;
using platform::testing::writeFile;
using testing::fileNamedBy;
using testing::outcomeOf;

// Some tests spell this number and the home below out inside raw JSON, so changing either constant
// means changing those texts too.
constexpr std::uint32_t owner = 501;
const std::string codexHome = "/home/ada/.codex";
const std::string incomplete = "The continuation journal has an incomplete record. Work is held for review.";
const std::string foreign = "The continuation journal belongs to another user or Codex home.";
const std::string oversized =
    "The continuation journal has a record larger than 8 MiB. Work is held for review.";

// The sentence expected for a record of a version other than 3. A test can pass a version that the
// journal itself would not write.
std::string otherVersion(const std::string& version) {
    return "The continuation journal holds a record of version " + version +
           "; this Corvane reads version 3. Use the Corvane that wrote it, or move the file aside, then quit "
           "and start Corvane to begin a new journal, without the old one's scheduled messages, their "
           "history and its settings for resuming after usage limits.";
}

// One number serves as both `due` and `date`, so a test sets an action's place in the order with a
// single argument. The id is dereferenced unchecked and must be a valid UUID.
ContinuationAction action(const char* id, double date, ContinuationState state = ContinuationState::pending) {
    return ContinuationAction{.id = *Uuid::parse(id),
                              .thread = ConversationRef::fromKey("019a0000-0000-7000-8000-000000000001"),
                              .name = std::nullopt,
                              .message = "continue",
                              .failureID = std::nullopt,
                              .due = Date{date},
                              .date = Date{date},
                              .state = state,
                              .reason = "Usage limit reset"};
}

// One record line as another writer might have left it.
std::string recordLine(std::int64_t version, std::uint32_t recordOwner, const std::string& home) {
    // Built by hand so that version, owner and home can be ones the journal refuses. `home` goes
    // in unescaped and must hold no quotes or backslashes.
    return R"({"version":)" + std::to_string(version) + R"(,"owner":)" + std::to_string(recordOwner) +
           R"(,"codexHome":")" + home + R"(","migrated":true,"date":0})" + "\n";
}

class ContinuationJournalTest : public ::testing::Test {
protected:
    ContinuationJournal journalAt(const fs::path& path) const {
        return ContinuationJournal(path, owner, codexHome, clock);
    }

    testing::TemporaryDirectory folder;
    // The quarter second is exact in binary, so a date read back from the file can be compared
    // with the clock for equality.
    testing::ManualClock clock{Date{760000000.25}};
    // The fixture creates just the outer folder; `support` is left missing so that the first
    // append has to make it.
    fs::path url = folder / "support" / "continuation-v3.jsonl";
    // Its initializer uses `url` and `clock`, so it must stay declared after them.
    ContinuationJournal journal = journalAt(url);
};

TEST_F(ContinuationJournalTest, AnEmptyOrLineFeedOnlyFileReadsNoRecordsAndTakesAppends) {
    for (const std::string initial : {"", "\n\n"}) {
        SCOPED_TRACE(::testing::PrintToString(initial));
        fs::create_directories(url.parent_path());
        writeFile(url, initial);
        EXPECT_TRUE(journal.records().empty());
        EXPECT_TRUE(journal.actions().empty());

        journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));
        ASSERT_EQ(journal.records().size(), 1u);
        // The line feeds already in the file stay in front of the new record: an append adds to
        // the file instead of rewriting it.
        EXPECT_TRUE(contentOf(url).starts_with(initial + "{"));
        // Clears the way for the next round, which uses the same journal object and so also shows
        // that it copes with a file replaced under it.
        fs::remove_all(url.parent_path());
    }
}

TEST_F(ContinuationJournalTest, TheFirstAppendCreatesAPrivateFolderAndFile) {
    journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));

    EXPECT_EQ(modeOf(url.parent_path()), 0700u);
    EXPECT_EQ(modeOf(url), 0600u);
    EXPECT_EQ(journal.actions(), std::vector{action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10)});
}

// A journal that cannot be read under its rules holds every operation with the same failure and
// is never changed by the program.
TEST_F(ContinuationJournalTest, ADamagedJournalRefusesEveryReadAndAppendAndStaysAsItIs) {
    const std::string good = recordLine(3, owner, codexHome);
    // An action of a chat whose key is in no known form: it must never be taken for a Codex chat.
    const fs::path written = folder / "written.jsonl";
    // The journal writes a genuine action to a separate file first, so the altered line differs
    // from a valid one in its chat key alone.
    journalAt(written).append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));
    std::string unknownKey = contentOf(written);
    const std::string storedKey = R"("thread":"019a0000-0000-7000-8000-000000000001")";
    // Without this check a changed key format would make replace() throw std::out_of_range instead
    // of giving a readable failure.
    ASSERT_NE(unknownKey.find(storedKey), std::string::npos) << unknownKey;
    unknownKey.replace(unknownKey.find(storedKey), storedKey.size(),
                       R"("thread":"agent:claudecode:cli:chat")");
    // Most contents pair the bad record with a good line, to show that one bad record spoils the
    // whole journal. The version is judged before the rest: version 4 with owner 502 is reported
    // as a version, not as foreign, and so is a version 4 record whose date is text. The oversized
    // line holds maximumRecordBytes letters plus 14 bytes of JSON around them, so it is over the
    // limit by its wrapping alone.
    const struct {
        const char* name;
        std::string content;
        std::string outcome;
    } cases[] = {
        {"a torn last line", good + R"({"version":3,"owner":501)", incomplete},
        {"a line that is not a record", good + R"({"version":3,"owner":501})" + "\n", "decoding error"},
        {"an action for a chat key of no known form", good + unknownKey, "decoding error"},
        {"version 2", good + recordLine(2, owner, codexHome), otherVersion("2")},
        {"version 4 of another owner", good + recordLine(4, owner + 1, codexHome), otherVersion("4")},
        {"version 4 in a form of its own",
         good + R"({"version":4,"owner":501,"codexHome":"/home/ada/.codex","date":"2030-01-01T00:00:00Z"})" +
             "\n",
         otherVersion("4")},
        {"a version that is no number", good + R"({"version":"4","owner":501})" + "\n", "decoding error"},
        {"an owner one off", recordLine(3, owner + 1, codexHome) + good, foreign},
        {"a Codex home with a trailing slash", good + recordLine(3, owner, codexHome + "/"), foreign},
        {"a record far larger than any written",
         good + R"({"unknown":")" + std::string(ContinuationJournal::maximumRecordBytes, 'x') + "\"}\n" +
             good,
         oversized},
    };
    // The same folder that holds the journal, so migrate works on the damaged file too.
    const AppPaths paths(folder / "support");
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"records", [&] { (void)journal.records(); }},
        {"actions", [&] { (void)journal.actions(); }},
        {"append", [&] { journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10)); }},
        {"configure", [&] { journal.configure({.codexHome = codexHome}); }},
        {"migrate", [&] { journal.migrate(paths, {.codexHome = codexHome}); }},
    };
    fs::create_directories(url.parent_path());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(url, testCase.content);
        // The operations run one after another on the same file and journal object, so an earlier
        // refusal must not let a later operation through.
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name);
            EXPECT_EQ(outcomeOf(operation), testCase.outcome);
            EXPECT_EQ(fileNamedBy(operation), url);
            // Compared after each operation, so a write made before the failure was noticed would
            // show up here and name its operation.
            EXPECT_EQ(contentOf(url), testCase.content);
        }
    }
}

TEST_F(ContinuationJournalTest, TheLastRecordOfAnActionWinsWhateverItsDate) {
    const char* first = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01";
    const char* second = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A02";
    const char* third = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A03";
    journal.append(action(first, 300));
    journal.append(action(second, 200));
    journal.append(action(third, 200));
    // The date falls from 300 to 100, yet this record replaces the first one because it stands
    // later in the file.
    journal.append(action(first, 100, ContinuationState::cancelled));
    // A later record of the second action moves it behind the third among equal dates.
    journal.append(action(second, 200, ContinuationState::waiting));

    // The latest date comes first. Among the two at 200, the one whose last record stands earlier
    // leads: the third action's is record 3, the second action's is record 5. The first action
    // counts with its new date of 100 and ends up last.
    EXPECT_EQ(journal.actions(),
              (std::vector{action(third, 200), action(second, 200, ContinuationState::waiting),
                           action(first, 100, ContinuationState::cancelled)}));
    // records() does not fold, so the replaced records are still there.
    EXPECT_EQ(journal.records().size(), 5u);
}

TEST_F(ContinuationJournalTest, RecordsLeaveAbsentKeysOutAndReadBackUnknownOnes) {
    const ContinuationConfiguration configuration{.enabled = true, .codexHome = codexHome};
    journal.configure(configuration);
    journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));
    const std::string written = contentOf(url);
    // An absent optional value must leave out its key rather than be written as null.
    EXPECT_EQ(written.find("null"), std::string::npos);

    // Collects the keys of each line in the order they were written. The expected order is not
    // alphabetical, so this relies on the JSON object type keeping member order.
    std::vector<std::vector<std::string>> keys;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        keys.emplace_back();
        const json::Json object = json::parse(line);
        for (const auto& member : object.items())
            keys.back().push_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::vector<std::string>>{
                        {"version", "owner", "codexHome", "configuration", "date"},
                        {"version", "owner", "codexHome", "action", "date"}}));

    // The third record carries an unknown key, `later`, and none of the optional parts. It must
    // read back equal to a record without that key.
    writeFile(url, written +
                       R"({"version":3,"owner":501,"codexHome":"/home/ada/.codex","date":5,"later":[1]})" +
                       "\n");
    const auto records = journal.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].configuration, configuration);
    EXPECT_EQ(records[0].date, clock.now());
    EXPECT_FALSE(records[0].action);
    EXPECT_EQ(records[1].action, action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));
    EXPECT_FALSE(records[1].configuration);
    EXPECT_EQ(records[2],
              (ContinuationJournal::Record{.owner = owner, .codexHome = codexHome, .date = Date{5}}));
}

TEST_F(ContinuationJournalTest, ALinkAtThePathIsReadThroughButNeverAppendedTo) {
    fs::create_directories(url.parent_path());
    const fs::path target = folder / "elsewhere.jsonl";
    writeFile(target, recordLine(3, owner, codexHome));
    fs::create_symlink(target, url);

    EXPECT_EQ(journal.records().size(), 1u);
    EXPECT_EQ(outcomeOf([&] { journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10)); }),
              "file error 512");
    // The target is unchanged and the link is still a link, so the refused append neither wrote
    // through it nor put a new file in its place.
    EXPECT_EQ(contentOf(target), recordLine(3, owner, codexHome));
    EXPECT_TRUE(fs::is_symlink(url));
}

TEST_F(ContinuationJournalTest, SomethingOtherThanAFileIsRefusedRatherThanWaitedOn) {
    fs::create_directories(url.parent_path());
    // Opening a FIFO for reading normally blocks until a writer opens the other end. Nobody does
    // so here, so a journal that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);

    EXPECT_EQ(outcomeOf([&] { (void)journal.records(); }), "file error 256");
    EXPECT_EQ(outcomeOf([&] { journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10)); }),
              "file error 256");
}

TEST_F(ContinuationJournalTest, AFileOfAnotherUserIsReadButNeverAppendedTo) {
    // GTEST_SKIP returns from the test, so nothing below runs without the right to change a file's
    // owner.
    if (!platform::testing::runningAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    fs::create_directories(url.parent_path());
    writeFile(url, recordLine(3, owner, codexHome));
    ASSERT_EQ(::chown(url.c_str(), platform::testing::otherUser, platform::testing::otherUser), 0);

    // The owner inside the record still matches; just the file's owner on disk differs. That alone
    // does not stop reading, but it does stop the write below.
    EXPECT_EQ(journal.records().size(), 1u);
    EXPECT_EQ(outcomeOf([&] { journal.configure({.codexHome = codexHome}); }), "file error 512");
    EXPECT_EQ(contentOf(url), recordLine(3, owner, codexHome));
}

TEST(ContinuationJournalLegacyFailure, CountsWholeSecondsSince1970TowardZero) {
    // The negative cases tell truncation from rounding down: -1.5 gives -1 where rounding down
    // would give -2, and -0.9 gives 0, without a minus sign, instead of -1. The last case checks
    // that a large number is written out in full, without an exponent.
    const struct {
        double unixSeconds;
        const char* failure;
    } cases[] = {
        {0.9, "legacy:0"},
        {-0.9, "legacy:0"},
        {-1.5, "legacy:-1"},
        {90.9, "legacy:90"},
        {1740830400, "legacy:1740830400"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.unixSeconds);
        EXPECT_EQ(ContinuationJournal::legacyFailure(Date::fromUnixSeconds(testCase.unixSeconds)),
                  testCase.failure);
    }
}

} // namespace
} // namespace corvane::continuationJournalTests

namespace corvane::continuationJournalTests {
namespace {

TEST_F(ContinuationJournalTest, AJournalChangedBehindItsBackIsReadAgainBeforeTheNextAppend) {
    // This append succeeds, so the journal has already seen a good file when the damage happens.
    journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01", 10));
    // Another writer tears the journal after this one's last append.
    const std::string torn = contentOf(url) + R"({"version":3)";
    writeFile(url, torn);
    EXPECT_EQ(outcomeOf([&] { journal.append(action("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A02", 11)); }),
              incomplete);
    // A record added behind the torn tail would have joined it on one line, so the append must
    // fail before it writes.
    EXPECT_EQ(contentOf(url), torn);
}

TEST_F(ContinuationJournalTest, CompactionKeepsTheRecordsFoldingUsesByteForByte) {
    // The three actions cover the cases of compaction: one with an outdated record, one named for
    // removal, and one that shares its date with another.
    const char* kept = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01";
    const char* dropped = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A02";
    const char* tied = "6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A03";
    const AppPaths paths(folder / "support");
    journal.migrate(paths, {.codexHome = codexHome}); // the opening records: a configuration, two markers
    const std::string opening = contentOf(url);
    journal.append(action(kept, 10));
    journal.append(action(dropped, 12, ContinuationState::cancelled));
    journal.configure({.retryMinutes = 7, .codexHome = codexHome});
    journal.append(action(tied, 11, ContinuationState::resumed));
    journal.append(action(kept, 11, ContinuationState::queued)); // the same date as `tied`, later
    journal.configure({.retryMinutes = 9, .codexHome = codexHome});
    // getline strips the line feed, so it is put back; the pieces can then be joined and compared
    // with the file byte for byte.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::istringstream content(contentOf(url));
        for (std::string line; std::getline(content, line);)
            split.push_back(line + "\n");
        return split;
    }();
    // Three opening records and six added ones. Index 3 is the first record of `kept`, 4 is
    // `dropped`, 5 the configuration with 7 minutes, 6 is `tied`, 7 the second record of `kept`
    // and 8 the configuration with 9 minutes.
    ASSERT_EQ(lines.size(), 9u);
    std::vector<ContinuationAction> before = journal.actions();

    journal.compact({*Uuid::parse(dropped)});
    // The opening records, the last record of each kept action and the last configuration, in
    // their order and as they were written.
    EXPECT_EQ(contentOf(url), opening + lines[6] + lines[7] + lines[8]);
    std::erase_if(before,
                  [&](const ContinuationAction& folded) { return folded.id == *Uuid::parse(dropped); });
    // `tied` and `kept` share the date 11, so their order rests on the order of their records.
    // Compaction must therefore not reorder the lines it keeps.
    EXPECT_EQ(journal.actions(), before);
    EXPECT_EQ(journal.contents().configuration->retryMinutes, 9);
    // Compaction must leave the file as private as the first append made it.
    EXPECT_EQ(modeOf(url), 0600u);

    // Compacting again changes nothing; the journal takes appends as before.
    journal.compact({*Uuid::parse(dropped)});
    EXPECT_EQ(contentOf(url), opening + lines[6] + lines[7] + lines[8]);
    journal.append(action(dropped, 13));
    // Dropping an action does not bar its id: a new record brings it back, and its date of 13 is
    // later than the 11 of the others, so it comes first.
    EXPECT_EQ(journal.actions().front().id, *Uuid::parse(dropped));
}

} // namespace
} // namespace corvane::continuationJournalTests
