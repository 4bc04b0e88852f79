/*
 * Checks the text printed for a worker snapshot: which field a command word selects, and how that
 * field is written as one line of JSON. The printing tests start from the same fixed snapshot,
 * pass it through printedLine and parse the result again, so they compare exact characters as well
 * as decoded values.
 */
#include "app/headless/HeadlessOutput.hpp"
#include "domain/json/Codec.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvane::headlessOutputTests {
namespace {

// Whether every object in the document, at any depth, lists its keys in ascending order.
bool keysSortedEverywhere(const json::Json& value) {
    if (value.is_array())
        return std::ranges::all_of(value, keysSortedEverywhere);
    if (!value.is_object())
        return true;
    std::string previous;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
        // The comparison is strict, so a repeated key fails as well as a descending one. The first
        // key has nothing to be compared with, so the flag lets it through.
        if (!first && !(previous < key))
            return false;
        if (!keysSortedEverywhere(member))
            return false;
        previous = key;
        first = false;
    }
    return true;
}

WorkerSnapshot sampleSnapshot() {
    // A fraction of .25 is exact in binary floating point, so the heartbeat can be compared with
    // plain equality after its trip through text.
    WorkerSnapshot snapshot{.configuration = {.codexHome = "/home/u/.codex"},
                            .heartbeat = Date{700000000.25}};
    snapshot.actions = {samples::action("chat")};
    snapshot.cursor = CursorSnapshot{.accountID = "acct"};
    // Present but empty, so it prints as [], while workQueue and workAssignment are left unset
    // here and print as null.
    snapshot.workHistory = std::vector<WorkRun>{};
    return snapshot;
}

TEST(HeadlessOutput, TheWordChoosesWhatIsPrinted) {
    const struct {
        std::string_view word;
        PrintedField field;
    } cases[] = {
        {"--cursor-status", PrintedField::cursor},
        {"--cursor-configure", PrintedField::cursor},
        {"--worker-work-current", PrintedField::workAssignment},
        {"--worker-work-assigned", PrintedField::workAssignment},
        {"--worker-work-history", PrintedField::workHistory},
        {"--worker-work-report", PrintedField::accepted},
        {"--worker-work-status", PrintedField::workQueue},
        {"--worker-work-put", PrintedField::workQueue},
        {"--worker-status", PrintedField::snapshot},
        {"--worker-schedule", PrintedField::snapshot},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printedField(c.word), c.field) << c.word;
}

TEST(HeadlessOutput, OneCompactLineWithSortedKeys) {
    const WorkerSnapshot snapshot = sampleSnapshot();
    const std::string line = printedLine(PrintedField::snapshot, snapshot);
    ASSERT_TRUE(line.ends_with("\n"));
    // Together with the check above, a single newline means the JSON itself contains no line
    // break.
    EXPECT_EQ(std::ranges::count(line, '\n'), 1);
    const json::Json document = json::parse(line);
    EXPECT_TRUE(keysSortedEverywhere(document));
    // Dates stay seconds since 2001, and the line reads back as the same snapshot.
    EXPECT_EQ(document["heartbeat"], 700000000.25);
    EXPECT_EQ(json::decode<WorkerSnapshot>(document), snapshot);
}

TEST(HeadlessOutput, PrintsOneFieldOrNull) {
    const WorkerSnapshot snapshot = sampleSnapshot();
    const std::string cursor = printedLine(PrintedField::cursor, snapshot);
    // Sorted order puts accountID before accountLabel, because 'I' precedes 'L'.
    EXPECT_TRUE(cursor.starts_with(R"({"accountID":"acct","accountLabel":)")) << cursor;
    EXPECT_EQ(json::decodeText<CursorSnapshot>(cursor), *snapshot.cursor);
    EXPECT_EQ(printedLine(PrintedField::workHistory, snapshot), "[]\n");
    EXPECT_EQ(printedLine(PrintedField::workQueue, snapshot), "null\n");
    EXPECT_EQ(printedLine(PrintedField::workAssignment, snapshot), "null\n");
    // A report is acknowledged whatever the snapshot holds.
    EXPECT_EQ(printedLine(PrintedField::accepted, snapshot), "{\"accepted\":true}\n");
}

} // namespace
} // namespace corvane::headlessOutputTests
