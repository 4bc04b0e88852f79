/*
 * Runs the activity log, a file with one JSON entry per line, against real files in a temporary
 * folder. Entries go in through append; several tests then rewrite the raw bytes to plant torn,
 * garbled or overlong lines, and check both the entries read back and the exact bytes left on
 * disk. Rotation is a separate step that the tests call themselves after appending. Where a test
 * needs a line as the log writes it, it encodes an entry with ISO 8601 dates, which gives the line
 * without its line feed.
 */
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/FileError.hpp"
#include "storage/ActivityLog.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace corvane::activityLogTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::modeOf;
using platform::testing::writeFile;

// The id is random but of fixed length and the other fields are constant, so entries with the same
// agent and summary encode to the same number of bytes while their dates are equally long as text.
// The size rotation test counts on this. Dates are seconds since the start of 2001: Date{1} is
// written as 2001-01-01T00:00:01Z.
ActivityEntry entry(Agent agent, double date, std::string summary = "Bash: ls") {
    return ActivityEntry{platform::randomUuid(), Date{date},          agent,
                         Channel::hook,          "Terminal · proj",   std::move(summary),
                         PromptFamily::command,  outcome::Approved{}, 1.5};
}

// Reads in binary so that byte comparisons hold. A file that cannot be opened gives an empty
// string and no error.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

class ActivityLogTest : public ::testing::Test {
protected:
    // Must stay declared before the log, whose initialiser uses the folder's path.
    testing::TemporaryDirectory folder;
    // At most 10 entries before a rotation, and 5 kept by it.
    ActivityLog log{folder / "support/activity.jsonl", 10, 5};
};

TEST_F(ActivityLogTest, AppendCreatesPrivateFolderAndFileWithOneLinePerEntry) {
    // Appending no entries must not even create the folder.
    log.append({});
    EXPECT_FALSE(fs::exists(log.path().parent_path()));

    log.append({entry(Agent::claudeCode, 1), entry(Agent::cursor, 2)});
    EXPECT_EQ(modeOf(log.path().parent_path()), 0700u);
    EXPECT_EQ(modeOf(log.path()), 0600u);
    const std::string text = readFile(log.path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_NE(text.find(R"("date":"2001-01-01T00:00:01Z")"), std::string::npos) << text;
    EXPECT_EQ(log.all().size(), 2u);
}

TEST_F(ActivityLogTest, ReadersSkipDamagedLinesAndDatesWithFractions) {
    // The fraction is dropped on writing, 10.75 becoming 10, because a line whose date has one is
    // skipped on reading.
    log.append({entry(Agent::codex, 10.75)}); // written with whole seconds
    const std::string good = json::encodeText(entry(Agent::cursor, 20), {}, {json::DateForm::iso8601});
    std::string fractional = good;
    // Leaves valid JSON whose one flaw is the fraction, so its absence from the result can be put
    // down to the date alone.
    fractional.replace(fractional.find("00:00:20Z"), 9, "00:00:20.5Z");
    writeFile(log.path(),
              readFile(log.path()) + "\n" + "garbage\n" + fractional + "\n" + good); // no final LF
    const auto entries = log.all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].date, Date{10});
    EXPECT_EQ(entries[1].agent, Agent::cursor);
    // The count is an upper bound taken from the newest end. The last line counts as an entry
    // though no line feed ends it.
    EXPECT_EQ(log.load(1).front().agent, Agent::cursor);
    EXPECT_EQ(log.load(200).size(), 2u);
    EXPECT_TRUE(log.load(0).empty());
}

TEST_F(ActivityLogTest, AnAppendAfterATornLastLineKeepsTheWholeLinesAndReadsBackTheNewEntries) {
    log.append({entry(Agent::codex, 1)});
    const std::string whole = readFile(log.path());
    const std::string torn = whole.substr(0, whole.size() / 2); // a crash mid-append
    writeFile(log.path(), whole + torn);

    // The append has to start with a line feed here, since the file does not end in one. Otherwise
    // the cursor entry would be glued to the torn half and both would be unreadable as one line.
    log.append({entry(Agent::cursor, 2), entry(Agent::claudeCode, 3)});
    const auto entries = log.all();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].agent, Agent::codex);
    EXPECT_EQ(entries[1].agent, Agent::cursor);
    EXPECT_EQ(entries[2].agent, Agent::claudeCode);
    EXPECT_TRUE(readFile(log.path()).starts_with(whole + torn + "\n{"));

    // A hand edit that dropped the final line feed of a whole entry loses nothing either.
    writeFile(log.path(), whole.substr(0, whole.size() - 1));
    log.append({entry(Agent::cursor, 4)});
    EXPECT_EQ(log.all().size(), 2u);
}

TEST_F(ActivityLogTest, ClearingOneAgentKeepsEveryOtherLineByteForByte) {
    log.append({entry(Agent::codex, 1), entry(Agent::claudeCode, 2)});
    // After the two entries come an empty line and one that is no JSON. Clearing an agent has to
    // carry such lines over as they are, since they belong to no agent.
    const std::string original = readFile(log.path()) + "\ngarbage\n";
    writeFile(log.path(), original);

    // No line is the cursor's, so the file stays identical.
    log.clear(Agent::cursor);
    EXPECT_EQ(readFile(log.path()), original);

    log.clear(Agent::codex);
    const auto remaining = log.all();
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].agent, Agent::claudeCode);
    EXPECT_NE(readFile(log.path()).find("\n\ngarbage\n"), std::string::npos);

    log.clear(Agent::claudeCode);
    // Even with the last entry gone the file remains, holding the lines that could not be read.
    EXPECT_EQ(readFile(log.path()), "\ngarbage\n");
    // Without an agent the file itself is removed, and doing so again when there is none is no
    // error.
    log.clear();
    EXPECT_FALSE(fs::exists(log.path()));
    EXPECT_NO_THROW(log.clear());
}

TEST_F(ActivityLogTest, RotatesOnlyAboveTheMaximum) {
    const ActivityLog standardSized(folder / "big.jsonl", 10000, 5000);
    std::vector<ActivityEntry> entries;
    for (int i = 0; i < 10000; ++i)
        entries.push_back(entry(Agent::codex, i));
    standardSized.append(entries);
    // Exactly 10000 entries is still within the maximum, so nothing is dropped.
    standardSized.rotateIfNeeded();
    EXPECT_EQ(standardSized.all().size(), 10000u);

    standardSized.append({entry(Agent::cursor, 10000)});
    standardSized.rotateIfNeeded();
    const auto kept = standardSized.all();
    ASSERT_EQ(kept.size(), 5000u);
    // Entry 10001 triggers the cut to 5000: dates 5001 to 9999 are 4999 entries, and the cursor's
    // at 10000 is the last.
    EXPECT_EQ(kept.front().date, Date{5001});
    EXPECT_EQ(kept.back().agent, Agent::cursor);
}

TEST_F(ActivityLogTest, RotatesBySizeKeepingTheNewestEntriesThatFitInOrder) {
    // Measured with its line feed, as the line stands in the file. The entry limits of 100 and 50
    // below are out of reach, so size alone decides.
    const std::string small = json::encodeText(entry(Agent::codex, 0), {}, {json::DateForm::iso8601}) + "\n";
    // Room for three small lines after a rotation; more than four make the file too large.
    const ActivityLog bounded(folder / "sized.jsonl", 100, 50,
                              {.maximum = 4 * small.size() + 10, .kept = 3 * small.size()});
    std::vector<ActivityEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back(entry(Agent::codex, i));
    bounded.append(entries);
    // Four lines and the 8 bytes of garbage come to 4 * small.size() + 8, just under the maximum
    // of 4 * small.size() + 10.
    writeFile(bounded.path(), readFile(bounded.path()) + "garbage\n");
    const std::string underBound = readFile(bounded.path());
    bounded.rotateIfNeeded();
    EXPECT_EQ(readFile(bounded.path()), underBound);

    // A large entry among the newest: the kept lines are the newest run that fits, not every
    // small one that would.
    bounded.append({entry(Agent::cursor, 4, std::string(small.size(), 'L')), entry(Agent::codex, 5),
                    entry(Agent::codex, 6)});
    // Counting back from the end, dates 6 and 5 take two of the three small sizes allowed. The
    // long entry does not fit into the third, and the run stops there although the older date 3
    // would fit.
    bounded.rotateIfNeeded();
    const auto kept = bounded.all();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].date, Date{5});
    EXPECT_EQ(kept[1].date, Date{6});
    EXPECT_EQ(readFile(bounded.path()).size(), 2 * small.size());
}

TEST_F(ActivityLogTest, LoadsTheNewestEntriesPastDamagedAndOverlongLines) {
    log.append({entry(Agent::codex, 1), entry(Agent::cursor, 2)});
    // The text alone is as long as the limit, so the braces and key push the line over it.
    const std::string overlong = "{\"summary\":\"" + std::string(ActivityLog::maximumEntryBytes, 'x') + "\"}";
    writeFile(log.path(), readFile(log.path()) + overlong + "\n\ngarbage\n");
    log.append({entry(Agent::claudeCode, 3)});

    // The second newest entry lies behind garbage, an empty line and the overlong line. None of
    // these may use up the count of 2 or end the search.
    const auto newest = log.load(2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].agent, Agent::cursor);
    EXPECT_EQ(newest[1].agent, Agent::claudeCode);
    EXPECT_EQ(log.load(200).size(), 3u);
}

// The log path is a link to an existing file. Appending, reading and clearing must all refuse it,
// leaving the target empty and the link in place.
TEST_F(ActivityLogTest, RefusesSymbolicLinks) {
    fs::create_directories(log.path().parent_path());
    writeFile(folder / "elsewhere", "");
    fs::create_symlink(folder / "elsewhere", log.path());
    EXPECT_THROW(log.append({entry(Agent::codex, 1)}), platform::FileError);
    EXPECT_THROW(log.all(), platform::FileError);
    EXPECT_THROW(log.clear(), platform::FileError);
    EXPECT_EQ(readFile(folder / "elsewhere"), "");
    EXPECT_TRUE(fs::is_symlink(log.path()));
}

TEST_F(ActivityLogTest, ExportsOneAgentOrAllAsAPrettyArray) {
    // Nothing was logged yet, so there is no log file; the export still writes a valid, empty
    // array.
    log.exportTo(folder / "empty.json", std::nullopt);
    EXPECT_EQ(readFile(folder / "empty.json"), "[\n\n]");

    log.append({entry(Agent::codex, 1), entry(Agent::cursor, 2)});
    log.exportTo(folder / "cursor.json", Agent::cursor);
    const std::string text = readFile(folder / "cursor.json");
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"agent\" : \"cursor\",\n    \"channel\" : \"hook\",")) << text;
    // Exports keep the log's ISO 8601 dates, so decoding needs the same date form.
    const auto exported = json::decodeText<std::vector<ActivityEntry>>(text, {json::DateForm::iso8601});
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].agent, Agent::cursor);
    EXPECT_EQ(modeOf(folder / "cursor.json"), 0600u);
}

} // namespace
} // namespace corvane::activityLogTests
