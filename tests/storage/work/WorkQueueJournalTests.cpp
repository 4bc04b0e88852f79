/*
 * Exercises loading and saving of the journal against real files in a temporary folder. Bytes are
 * planted directly or written by a save and then replayed by a load, and expected lines come from
 * the shared builders, so the written form is checked as well as the decoded values. The tables of
 * refusals compare the message and then look at what is left on disk. They cover content that does
 * not replay, snapshots that break the rules and paths that are not a regular file of the user;
 * between them, the other tests follow a new journal, appended changes and repeated tasks.
 */
#include "platform/RandomIdSource.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/storage/work/WorkQueueBuilders.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace corvane::workQueueJournalTests {
namespace {

namespace fs = std::filesystem;
using namespace testing::workqueue;
using platform::testing::contentOf;
using platform::testing::entriesIn;
using platform::testing::modeOf;
using platform::testing::writeFile;
using testing::outcomeOf;

// These sentences are compared in full, so rewording one in the journal means changing it here
// too. This one also answers a record that carries a field too new for its version.
const std::string foreign = "Work queue version, owner or Codex home does not match";
const std::string ordering = "Work queue ordering is incomplete or duplicated";
const std::string ownership = "Work queue target ownership does not match";
const std::string invalidFile = "Queue file ownership or type is invalid";

const char* const first = "C0FFEE00-0000-4000-8000-00000000000A";
const char* const second = "C0FFEE00-0000-4000-8000-00000000000B";

// Takes the record by value, so the caller's own record stays as it was.
WorkQueueJournal::Record withTargets(WorkQueueJournal::Record journalRecord,
                                     std::vector<WorkTarget> targets) {
    journalRecord.targets = std::move(targets);
    return journalRecord;
}

WorkQueueJournal::Record withOrder(WorkQueueJournal::Record journalRecord, std::vector<const char*> ids) {
    // The order is optional in a record; emplace makes it present even when no ids are given.
    journalRecord.order.emplace();
    for (const char* id : ids)
        journalRecord.order->push_back(uuid(id));
    return journalRecord;
}

class WorkQueueJournalTest : public ::testing::Test {
protected:
    std::string content() const { return contentOf(url); }
    // Writes the bytes past the journal, so a test can set up content that a save would refuse to
    // produce. The folder has to be made first because the fixture does not create it.
    void plant(const std::string& bytes) const {
        fs::create_directories(url.parent_path());
        writeFile(url, bytes);
    }

    testing::TemporaryDirectory folder;
    // The support folder does not exist at the start, so the first save into a new journal has to
    // create it, and its mode can be checked apart from the temporary folder's.
    fs::path url = folder / "support" / "work-queue-v1.jsonl";
    WorkQueueJournal journal{url, owner, ownerCodexHome};
};

// A journal that does not replay holds the queue: load and save fail alike, and nothing is
// written, backed up or repaired.
TEST_F(WorkQueueJournalTest, AJournalThatDoesNotReplayRefusesLoadAndSaveAlike) {
    // The table puts this task in a version 3 record, which may not carry dispatch bounds.
    WorkItem bounded = item(first);
    bounded.dispatchBounds = WorkDispatchBounds{.id = platform::randomUuid(),
                                                .targets = {codexTarget()},
                                                .approvedDispatches = 1,
                                                .expiresAt = Date{1000}};
    WorkQueueJournal::Record otherOwner = record(5);
    otherOwner.owner = owner + 1;
    auto otherHome = codexTarget();
    otherHome.codexHome = "/Users/ada/.codex-old";
    // A valid start with two tasks. Rows that append to it show that one bad later line refuses
    // the whole journal. The order rows build on its two tasks: naming only the second leaves one
    // out, while naming the second twice has the right count and still fails.
    const std::string good = line(record(5, {item(first), item(second)}));
    const struct {
        const char* name;
        std::string content;
        std::string outcome;
    } cases[] = {
        {"version 0", line(record(0)), foreign},
        {"version 6", line(record(6)), foreign},
        {"a version-5 record after a version-4 record", line(record(4)) + line(record(5)), foreign},
        {"another owner", good + line(otherOwner), foreign},
        {"a version-3 task with a bounded dispatch", line(record(3, {bounded})), foreign},
        {"a version-1 Cursor target", line(withTargets(record(1), {cursorTarget()})), foreign},
        {"a target of another Codex home", line(withTargets(record(5), {otherHome})), foreign},
        {"an order missing a task", good + line(withOrder(record(5), {second})), ordering},
        {"an order repeating a task", good + line(withOrder(record(5), {second, second})), ordering},
        {"an order naming an unknown task",
         good + line(withOrder(record(5), {second, "C0FFEE00-0000-4000-8000-00000000000C"})), ordering},
        {"a torn last line", good + R"({"version":5,"owner":501)",
         "Work queue has an incomplete journal record; review is required"},
        {"a record without items",
         good + R"({"version":5,"owner":501,"codexHome":"/Users/ada/.codex"})"
                "\n",
         "decoding error"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All rows share the fixture's folder, so the previous row's journal is cleared away
        // first.
        fs::remove_all(url.parent_path());
        plant(testCase.content);
        EXPECT_EQ(outcomeOf([&] { (void)journal.load(); }), testCase.outcome);
        // Even an empty snapshot, which holds nothing to object to, is refused with the message
        // that load gives: the state on disk decides.
        EXPECT_EQ(outcomeOf([&] { journal.save(WorkQueueSnapshot{}); }), testCase.outcome);
        EXPECT_EQ(content(), testCase.content);
        EXPECT_EQ(entriesIn(url.parent_path()), std::set<std::string>{"work-queue-v1.jsonl"});
    }
}

// A chat a target or task names by a text that is no key (here a native key whose product was
// lower-cased) is read as before: the target rule takes it for a plain Codex conversation, so it
// loads in the journal's Codex home and is refused with the journal's own sentence elsewhere, and
// it is written back byte for byte.
TEST_F(WorkQueueJournalTest, AThreadThatIsNoKeyIsReadAsTheRulesAlwaysTookIt) {
    const std::string text =
        "agent:claudecode:cli:acc00000-0000-4000-8000-000000000001:5e500000-0000-4000-8000-000000000001";
    WorkTarget target = codexTarget();
    target.thread = ConversationRef::fromStoredText(text);
    WorkItem task = item(first);
    task.thread = target.thread;
    task.originThread = target.thread;
    WorkTarget otherHome = target;
    otherHome.codexHome = "/Users/ada/.codex-old";

    const std::string stored = line(withTargets(record(5, {task}), {target}));
    // Checks the planted bytes first. Had the builder normalised the text, the round trip below
    // would prove nothing.
    ASSERT_NE(stored.find("\"thread\":\"" + text + "\""), std::string::npos);
    plant(stored);
    const WorkQueueSnapshot loaded = journal.load();
    ASSERT_EQ(loaded.targets.size(), 1u);
    EXPECT_EQ(loaded.targets.front().thread.key(), text);
    EXPECT_FALSE(loaded.targets.front().thread.isKey());
    EXPECT_EQ(loaded.items, std::vector{task});
    // Encoding what was loaded must give the planted line again; a change of letter case in any of
    // the three places that name the thread would show here.
    EXPECT_EQ(line(withTargets(record(5, loaded.items), loaded.targets)), stored);

    plant(line(withTargets(record(5), {otherHome})));
    EXPECT_EQ(outcomeOf([&] { (void)journal.load(); }), foreign);
}

TEST_F(WorkQueueJournalTest, ANewJournalStartsAtTheCurrentVersion) {
    // Neither the file nor its folder exists yet, and load answers with an empty snapshot instead
    // of an error.
    EXPECT_EQ(journal.load(), WorkQueueSnapshot{});
    journal.save(WorkQueueSnapshot{});

    // Configuration, targets and order are left out of the line because the empty snapshot has
    // nothing to say about them; items is written even when empty, since a record without it does
    // not decode.
    EXPECT_EQ(content(), R"({"version":5,"owner":501,"codexHome":"/Users/ada/.codex","items":[]})"
                         "\n");
    // Folder and file are open to the user alone, with no rights for group or others.
    EXPECT_EQ(modeOf(url.parent_path()), 0700u);
    EXPECT_EQ(modeOf(url), 0600u);
    // The same empty snapshot has nothing to add, so the file still holds one line.
    journal.save(WorkQueueSnapshot{});
    EXPECT_EQ(content(), R"({"version":5,"owner":501,"codexHome":"/Users/ada/.codex","items":[]})"
                         "\n");
}

TEST_F(WorkQueueJournalTest, ASaveAppendsOnlyWhatChanged) {
    WorkQueueSnapshot queue;
    queue.configuration.enabled = true;
    queue.targets = {codexTarget(), cursorTarget()};
    queue.items = {item(first), item(second)};
    journal.save(queue);

    WorkQueueSnapshot loaded = journal.load();
    EXPECT_EQ(loaded.configuration, queue.configuration);
    EXPECT_EQ(loaded.targets, queue.targets);
    EXPECT_EQ(loaded.items, queue.items);
    const std::string saved = content();
    // Saving a snapshot just as it was loaded appends nothing, not even an empty record.
    journal.save(loaded);
    EXPECT_EQ(content(), saved);

    loaded.items[1].reason = "Waiting for the allowance";
    journal.save(loaded);
    // What lies past the old length is what this save added.
    const std::string appended = content().substr(saved.size());
    // Just the changed task is written. Its place is the same, so no order goes with it, and the
    // unchanged configuration, targets and first task are left out.
    EXPECT_EQ(appended, line(record(5, {loaded.items[1]})));
    EXPECT_EQ(journal.load().items, loaded.items);

    // Moving a task writes the new order and no task.
    std::swap(loaded.items[0], loaded.items[1]);
    const std::string before = content();
    journal.save(loaded);
    // The order names both tasks, as one that left a task out would be refused on the next load.
    EXPECT_EQ(content().substr(before.size()), line(withOrder(record(5), {second, first})));
    EXPECT_EQ(journal.load().items, loaded.items);
}

TEST_F(WorkQueueJournalTest, BlankLinesAreIgnoredAndTheLaterCopyOfATaskWins) {
    WorkItem changed = item(first);
    changed.title = "Fix the parser test for good";
    plant("\n" + line(record(5, {item(first), item(second), changed})) + "\n\n");

    // The later copy replaces the content but takes the place of the earlier one: first, second,
    // changed replays to changed, second, and not to second, changed.
    EXPECT_EQ(journal.load().items, (std::vector{changed, item(second)}));
}

// A snapshot that would give the journal a record it could not replay is refused before
// anything is written.
TEST_F(WorkQueueJournalTest, ASnapshotBreakingTheRulesOrTheOrderIsRefused) {
    WorkQueueSnapshot queue;
    queue.targets = {codexTarget()};
    queue.items = {item(first), item(second)};
    journal.save(queue);
    const std::string saved = content();

    // Each row starts from a copy of the queue the journal already holds, so the refusal comes
    // from the one change made to it.
    const auto changed = [&](std::function<void(WorkQueueSnapshot&)> change) {
        WorkQueueSnapshot next = queue;
        change(next);
        return next;
    };
    const struct {
        const char* name;
        WorkQueueSnapshot snapshot;
        std::string outcome;
    } cases[] = {
        {"a target of another Codex home",
         changed([](WorkQueueSnapshot& next) { next.targets[0].codexHome = "/Users/ada/.codex-old"; }),
         ownership},
        {"two targets of one conversation",
         changed([](WorkQueueSnapshot& next) { next.targets.push_back(next.targets[0]); }), ownership},
        {"a task whose Cursor key has no identity",
         changed([](WorkQueueSnapshot& next) { next.items[0].thread = cursorTarget().thread; }), ownership},
        {"a dropped task", changed([](WorkQueueSnapshot& next) { next.items.pop_back(); }), ordering},
        {"a task carried twice",
         changed([](WorkQueueSnapshot& next) { next.items.push_back(next.items[0]); }), ordering},
        {"a task replaced by a new one", changed([](WorkQueueSnapshot& next) {
             // There are still two tasks, so a count would not notice this; the journal knows a
             // task that the snapshot no longer has.
             next.items[1] = item("C0FFEE00-0000-4000-8000-00000000000C");
         }),
         ordering},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(outcomeOf([&] { journal.save(testCase.snapshot); }), testCase.outcome);
        EXPECT_EQ(content(), saved);
    }
    EXPECT_EQ(journal.load().items, queue.items);
}

TEST_F(WorkQueueJournalTest, OnlyARegularFileOfTheUserIsReadOrWritten) {
    const std::string saved = line(record(5, {item(first)}));
    // Load and save have separate expectations because they part ways on a link to nothing: load
    // ends without an error, while save fails.
    const struct {
        const char* name;
        // Run inside the loop, once the folder is fresh, because it makes the entry at the
        // journal's path itself.
        std::function<void()> plantEntry;
        std::string load;
        std::string save;
        bool needsRoot = false;
    } cases[] = {
        {"a link to a journal",
         [&] {
             // The linked file is a well-formed journal, so it is the link that is refused and not
             // the content.
             writeFile(folder / "elsewhere.jsonl", saved);
             fs::create_symlink(folder / "elsewhere.jsonl", url);
         },
         "file error 256", "file error 256"},
        {"a link to nothing", [&] { fs::create_symlink(folder / "missing.jsonl", url); }, "done",
         "file error 512"},
        {"a directory", [&] { fs::create_directory(url); }, invalidFile, invalidFile},
        {"a journal of another user",
         [&] {
             writeFile(url, saved);
             // ASSERT_EQ leaves only the function it stands in, here the lambda, so after a
             // failure the loop body still goes on.
             ASSERT_EQ(::chown(url.c_str(), platform::testing::otherUser, platform::testing::otherUser), 0);
         },
         invalidFile, invalidFile, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsRoot && !platform::testing::runningAsRoot())
            continue; // only root can give a file to another user
        // The support folder and the linked file beside it are both cleared, since rows leave
        // entries in either place.
        fs::remove_all(folder / "support");
        fs::remove(folder / "elsewhere.jsonl");
        fs::create_directories(url.parent_path());
        testCase.plantEntry();
        // symlink_status looks at the entry itself without following a link, so a save that
        // replaced the link with a regular file would show as a change of type.
        const fs::file_type planted = fs::symlink_status(url).type();
        EXPECT_EQ(outcomeOf([&] { (void)journal.load(); }), testCase.load);
        EXPECT_EQ(outcomeOf([&] { journal.save(WorkQueueSnapshot{}); }), testCase.save);
        EXPECT_EQ(fs::symlink_status(url).type(), planted);
        EXPECT_EQ(entriesIn(url.parent_path()), std::set<std::string>{"work-queue-v1.jsonl"});
        // A write that followed the link to nothing would have created this file.
        EXPECT_FALSE(fs::exists(folder / "missing.jsonl"));
        // Only the first row makes this file; its bytes must be the planted ones, so nothing was
        // written through the link.
        if (fs::exists(folder / "elsewhere.jsonl")) {
            EXPECT_EQ(contentOf(folder / "elsewhere.jsonl"), saved);
        }
    }
}

} // namespace
} // namespace corvane::workQueueJournalTests
