/*
 * Exercises the account routing journal: which states it accepts, which files it agrees to read,
 * how it saves, and how it migrates an older account policy. Most tests plant a record as text in
 * a temporary folder, call validate(), load(), save() or migrateAccountPolicy(), and compare the
 * failure text and the folder's contents. Refusals are checked twice over: the message must fit,
 * and the files must be as they were. Since records are compared as bytes, the text helper below
 * has to follow the journal's own field order.
 */
#include "domain/json/Codec.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/storage/StoreTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace corvane::routingJournalTests {
namespace {

namespace fs = std::filesystem;
using platform::testing::entriesIn;
using samples::uuid;
using testing::contentOf;
using testing::failureOf;
using testing::treeOf;
using testing::writeFile;

// The journal's owner must own its files, which the tests create.
const std::uint32_t owner = ::getuid();
constexpr std::size_t sixteenMiB = 16 * 1024 * 1024;
// One sentence covers the different kinds of invalid state, so the tests tell cases apart by their
// trace names and not by the message.
const std::string invalidSnapshot =
    "invalid: Account or project identity/configuration is invalid or duplicated";
const std::string invalidFile = "invalid: Invalid account journal owner, type or size";
const std::string journalName = "account-routing-v1.json";
const std::string backupName = "account-routing-v1.json.account-policy-v1.backup";

AllowanceCap cap(std::optional<std::int64_t> minutes, double percent, std::optional<std::string> pool = {}) {
    return AllowanceCap{.pool = std::move(pool), .durationMinutes = minutes, .percent = percent};
}

// A verified personal account of `owner` on the native account `native`, with its own data
// folder (so every `n` is its own binding) and one cap of 80 percent on the 5-hour window.
AccountContext account(unsigned n, AgentProduct product = AgentProduct::codex,
                       std::string native = "acct-1") {
    AccountContext context{.id = uuid(n),
                           .name = "Account " + std::to_string(n),
                           .product = product,
                           .scope = AccountScope::personal,
                           .scopeVerified = true,
                           .nativeAccountID = std::move(native),
                           .billingScope = "plus",
                           .dataRoot = "/Users/me/data-" + std::to_string(n),
                           .executable = "/usr/bin/agent",
                           .owner = owner};
    context.budget = AccountBudget{true, {cap(300, 80)}};
    return context;
}

// The offset of 1000 keeps project ids apart from the ids of accounts, which use small numbers.
ProjectRoutingPolicy project(unsigned n) {
    return ProjectRoutingPolicy{.id = uuid(1000 + n), .name = "Project", .workspace = "/Users/me/project"};
}

// Project 1 is already in the result, so a test that wants a duplicate project just adds
// project(1) again.
RoutingSnapshot snapshotWith(std::vector<AccountContext> accounts) {
    RoutingSnapshot snapshot;
    snapshot.accounts = std::move(accounts);
    snapshot.projects = {project(1)};
    return snapshot;
}

// Builds the record by hand so that tests can plant versions and owners that save() does not
// write. Field order and the lack of spaces matter: with version 2 the text is compared byte for
// byte with saved files.
std::string recordText(std::int64_t version, std::uint32_t recordOwner, const RoutingSnapshot& snapshot) {
    return R"({"version":)" + std::to_string(version) + R"(,"owner":)" + std::to_string(recordOwner) +
           R"(,"snapshot":)" + json::encodeText(snapshot) + "}";
}

// The folder is declared before the journal because the journal's path is taken from it. Planting
// changes files and not members, so it also works on a const JournalFolder.
struct JournalFolder {
    testing::TemporaryDirectory folder;
    RoutingJournal journal{folder / journalName, owner};

    void plant(const std::string& text) const { writeFile(journal.path(), text); }
    std::map<std::string, std::string> tree() const { return treeOf(folder.path()); }
};

TEST(RoutingJournal, ValidationRefusesBrokenLimitsAndIdentities) {
    testing::TemporaryDirectory folder;
    fs::create_directories(folder / "real" / "codex");
    fs::create_directory_symlink(folder / "real", folder / "link");
    const RoutingJournal journal(folder / journalName, owner);

    using Change = std::function<void(RoutingSnapshot&)>;
    // Each account gets its own number as native id, so 257 accounts fail on the count and not on
    // a duplicate.
    const auto accounts = [](unsigned count) {
        return [count](RoutingSnapshot& s) {
            s.accounts.clear();
            for (unsigned n = 0; n < count; ++n)
                s.accounts.push_back(account(n, AgentProduct::codex, std::to_string(n)));
        };
    };
    const auto projects = [](unsigned count) {
        return [count](RoutingSnapshot& s) {
            s.projects.clear();
            for (unsigned n = 0; n < count; ++n)
                s.projects.push_back(project(n));
        };
    };
    // The list is captured by value because the returned change runs after this call has ended.
    const auto caps = [](std::vector<AllowanceCap> list) {
        return [list](RoutingSnapshot& s) { s.accounts[0].budget.caps = list; };
    };
    const auto capsFor = [](unsigned count) {
        std::vector<AllowanceCap> list;
        // Durations run from 1 to count, which keeps the caps distinct: 17 of them break the limit
        // on number alone.
        for (unsigned n = 1; n <= count; ++n)
            list.push_back(cap(n, 50));
        return list;
    };
    const auto entries = [](unsigned count, std::string entry = "tests pass") {
        return std::optional(std::vector<std::string>(count, entry));
    };
    // The letter takes two bytes in UTF-8, so 128 letters make 256 bytes and 129 make 258. Both
    // are far below 256 letters, which shows that the limit counts bytes.
    const auto accented = [](unsigned letters) {
        std::string name;
        for (unsigned n = 0; n < letters; ++n)
            name += "\u00e9";
        return name;
    };
    // Where a limit is tested from both sides, the neighbouring values stand together, such as 8
    // and 9 tasks or 16 and 17 caps. A change should break one rule at a time, since the shared
    // message cannot show which rule refused it.
    const struct {
        const char* name;
        Change change;
        bool valid;
    } cases[] = {
        {"256 accounts", accounts(256), true},
        {"257 accounts", accounts(257), false},
        {"50 projects", projects(50), true},
        {"51 projects", projects(51), false},
        {"two accounts with one id",
         [](auto& s) { s.accounts.push_back(account(1, AgentProduct::codex, "2")); }, false},
        {"two accounts with one binding",
         [](auto& s) {
             // Only the id differs from the first account. The data folder and native account stay
             // equal, so the refusal comes from the shared binding and not from the id.
             AccountContext twin = s.accounts[0];
             twin.id = uuid(2);
             s.accounts.push_back(twin);
         },
         false},
        {"two projects with one id", [](auto& s) { s.projects.push_back(project(1)); }, false},
        {"an account of another owner", [](auto& s) { s.accounts[0].owner = owner + 1; }, false},
        {"account concurrency 8", [](auto& s) { s.accounts[0].maximumConcurrentTasks = 8; }, true},
        {"account concurrency 9", [](auto& s) { s.accounts[0].maximumConcurrentTasks = 9; }, false},
        {"account concurrency 0", [](auto& s) { s.accounts[0].maximumConcurrentTasks = 0; }, false},
        {"configured concurrency 9", [](auto& s) { s.configuration.maximumConcurrentTasks = 9; }, false},
        {"reset horizon 0", [](auto& s) { s.configuration.resetHorizonSeconds = 0; }, false},
        {"infinite reset horizon",
         [](auto& s) { s.configuration.resetHorizonSeconds = std::numeric_limits<double>::infinity(); },
         false},
        {"caps of 1 and 100 percent", caps({cap(300, 1), cap(60, 100)}), true},
        {"a cap of 0.5 percent", caps({cap(300, 0.5)}), false},
        {"a cap of 101 percent", caps({cap(300, 101)}), false},
        {"a cap of 0 minutes", caps({cap(0, 50)}), false},
        {"two caps with one id", caps({cap(300, 50, "primary"), cap(60, 40, "primary")}), false},
        {"16 caps", caps(capsFor(16)), true},
        {"17 caps", caps(capsFor(17)), false},
        {"no native account id", [](auto& s) { s.accounts[0].nativeAccountID = ""; }, false},
        {"no billing scope", [](auto& s) { s.accounts[0].billingScope = ""; }, false},
        {"a 257-byte name", [](auto& s) { s.accounts[0].name = std::string(257, 'n'); }, false},
        {"a 256-byte name of 128 two-byte letters", [&](auto& s) { s.accounts[0].name = accented(128); },
         true},
        {"a 258-byte name of 129 two-byte letters", [&](auto& s) { s.accounts[0].name = accented(129); },
         false},
        {"a relative executable", [](auto& s) { s.accounts[0].executable = "codex"; }, false},
        {"a data root with a trailing separator", [](auto& s) { s.accounts[0].dataRoot += "/"; }, false},
        {"a data root through a link",
         [&](auto& s) { s.accounts[0].dataRoot = (folder / "link" / "codex").string(); }, false},
        {"a data root without links",
         [&](auto& s) { s.accounts[0].dataRoot = (folder / "real" / "codex").string(); }, true},
        {"an organisation without its id", [](auto& s) { s.accounts[0].scope = AccountScope::organization; },
         false},
        {"an organisation with an empty id",
         [](auto& s) {
             // An id that is present but empty must be refused like a missing one.
             s.accounts[0].scope = AccountScope::organization;
             s.accounts[0].organizationID = "";
         },
         false},
        {"a relative workspace", [](auto& s) { s.projects[0].workspace = "project"; }, false},
        {"20 acceptance entries", [&](auto& s) { s.projects[0].automaticAcceptance = entries(20); }, true},
        {"21 acceptance entries", [&](auto& s) { s.projects[0].automaticAcceptance = entries(21); }, false},
        {"an empty check entry", [&](auto& s) { s.projects[0].automaticChecks = entries(1, ""); }, false},
        {"a 1025-byte check entry",
         [&](auto& s) { s.projects[0].automaticChecks = entries(1, std::string(1025, 'c')); }, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh valid snapshot for each case, so that no change carries over into the next.
        RoutingSnapshot snapshot = snapshotWith({account(1)});
        testCase.change(snapshot);
        // failureOf gives an empty text when nothing is thrown, which is how a valid case is
        // recognised.
        EXPECT_EQ(failureOf([&] { journal.validate(snapshot); }), testCase.valid ? "" : invalidSnapshot);
    }
    // A state with no accounts and no projects is valid; load() returns just that when there is no
    // file.
    EXPECT_EQ(failureOf([&] { journal.validate(RoutingSnapshot{}); }), "");
}

TEST(RoutingJournal, ReadsOnlyARegularFileOfItsOwnerUpTo16MiB) {
    const RoutingSnapshot stored = snapshotWith({account(1)});
    // Spaces after the closing brace leave the JSON's meaning alone, so a small record can be
    // brought to an exact size.
    const auto padded = [&](std::size_t bytes) {
        std::string text = recordText(2, owner, stored);
        text.resize(bytes, ' ');
        return text;
    };
    const JournalFolder files;
    EXPECT_EQ(files.journal.load(), RoutingSnapshot{}) << "no file";
    // 16 * 1024 * 1024 = 16777216 bytes are still read; one byte more is refused, though the
    // record in it is the same.
    files.plant(padded(sixteenMiB));
    EXPECT_EQ(files.journal.load(), stored);
    files.plant(padded(sixteenMiB + 1));
    EXPECT_EQ(failureOf([&] { (void)files.journal.load(); }), invalidFile);

    files.plant(recordText(1, owner, stored));
    EXPECT_EQ(files.journal.load(), stored) << "version 1 is read";
    // 0 and 3 lie just outside the readable versions 1 and 2. The third pair has a good version
    // but names another owner inside the record, which is separate from who owns the file.
    for (const auto& [version, recordOwner] :
         {std::pair{3, owner}, std::pair{0, owner}, std::pair{2, owner + 1}}) {
        files.plant(recordText(version, recordOwner, stored));
        EXPECT_EQ(failureOf([&] { (void)files.journal.load(); }),
                  "invalid: Unsupported account journal version or owner");
    }
    // The header is in order here and the accounts are duplicated: load() validates the state it
    // has decoded, not just the file around it.
    files.plant(recordText(2, owner, snapshotWith({account(1), account(1)})));
    EXPECT_EQ(failureOf([&] { (void)files.journal.load(); }), invalidSnapshot);

    // The expected owner is the one the journal was made for, not whoever runs the program.
    files.plant(recordText(2, owner, stored));
    const RoutingJournal foreign(files.journal.path(), ::getuid() + 1);
    // The file belongs to the user running the test, whereas this journal expects the next user
    // id.
    EXPECT_EQ(failureOf([&] { (void)foreign.load(); }), invalidFile);

    fs::rename(files.journal.path(), files.folder / "elsewhere.json");
    // The link leads to a record that was acceptable a moment ago, so the link itself is the
    // reason for the refusal.
    fs::create_symlink(files.folder / "elsewhere.json", files.journal.path());
    EXPECT_EQ(failureOf([&] { (void)files.journal.load(); }), "invalid: Cannot safely read account journal");
}

TEST(RoutingJournal, SaveWritesVersion2OnlyIntoAFolderOfItsOwner) {
    const JournalFolder files;
    const RoutingSnapshot first = snapshotWith({account(1)});
    // Starts from a version 1 file to show that save() replaces it with version 2.
    files.plant(recordText(1, owner, first));
    RoutingSnapshot second = first;
    second.accounts.push_back(account(2));
    files.journal.save(second);
    EXPECT_EQ(contentOf(files.journal.path()), recordText(2, owner, second));
    EXPECT_EQ(testing::modeOf(files.journal.path()), 0600u);
    // The temporary folder holds the journal and nothing else after a successful save.
    EXPECT_EQ(entriesIn(files.folder.path()), std::set{journalName}) << "no temporary file remains";

    const auto before = files.tree();
    // Returns the failure text for the caller to compare and checks on the way that no file was
    // added, removed or altered.
    const auto refusedSave = [&](const RoutingJournal& journal, const RoutingSnapshot& snapshot) {
        const std::string failure = failureOf([&] { journal.save(snapshot); });
        EXPECT_EQ(files.tree(), before) << "a refused save changed the folder";
        return failure;
    };
    EXPECT_EQ(refusedSave(files.journal, snapshotWith({account(1), account(1)})), invalidSnapshot);
    RoutingSnapshot huge = first;
    // The issue text alone fills the 16 MiB, so the fields around it push the encoded record over
    // the limit.
    huge.issue = std::string(sixteenMiB, 'i');
    EXPECT_EQ(refusedSave(files.journal, huge), "invalid: Account journal exceeds 16 MiB");

    // A journal made for another user finds no file of that user, but a folder of this one.
    RoutingSnapshot othersEmpty;
    const RoutingJournal foreign(files.folder / "other.json", ::getuid() + 1);
    // The empty state passes validation and other.json does not exist, which leaves the folder's
    // owner as the reason to refuse.
    EXPECT_EQ(refusedSave(foreign, othersEmpty), "invalid: Invalid account journal directory");
}

// A save skips decoding only the bytes the journal wrote or accepted itself: whatever replaced
// them since is read as load() reads it, and refuses the save when it would refuse the load.
TEST(RoutingJournal, SaveStillChecksAFileChangedSinceTheJournalsOwnSave) {
    const JournalFolder files;
    const RoutingSnapshot first = snapshotWith({account(1)});
    RoutingSnapshot second = first;
    second.accounts.push_back(account(2));
    // A change runs after the journal has saved twice and remembers its own bytes; it then swaps
    // the file behind the journal's back.
    const struct {
        const char* name;
        std::function<void()> change;
        std::string failure;
    } cases[] = {
        {"a record of another version", [&] { files.plant(recordText(3, owner, first)); },
         "invalid: Unsupported account journal version or owner"},
        {"a record of an invalid state",
         [&] {
             files.plant(recordText(2, owner, snapshotWith({account(1), account(1)})));
         },
         invalidSnapshot},
        {"a link in place of the file",
         [&] {
             // The target holds a valid version 2 record, so a save that followed the link would
             // find nothing wrong with the content.
             writeFile(files.folder / "elsewhere.json", recordText(2, owner, first));
             fs::remove(files.journal.path());
             fs::create_symlink(files.folder / "elsewhere.json", files.journal.path());
         },
         "invalid: Cannot safely read account journal"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The file was removed at the end of the previous round, so this save starts with none.
        files.journal.save(first);
        files.journal.save(second); // over its own bytes
        EXPECT_EQ(contentOf(files.journal.path()), recordText(2, owner, second));
        testCase.change();
        // Taken after the change, so the comparison below shows that the refused save left the
        // foreign content in place.
        const auto before = files.tree();
        EXPECT_EQ(failureOf([&] { files.journal.save(first); }), testCase.failure);
        EXPECT_EQ(files.tree(), before);
        // Clears the round. Removing a link leaves its target, hence the second call; in the
        // rounds without elsewhere.json that call finds nothing, which is not an error.
        fs::remove(files.journal.path());
        fs::remove(files.folder / "elsewhere.json");
    }
}

TEST(RoutingJournal, FilesAndFoldersOfAnotherUserAreRefused) {
    if (!testing::runningAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    const JournalFolder files;
    files.plant(recordText(2, owner, RoutingSnapshot{}));
    // Proves that the record loads before its owner changes, so the refusals below can be put down
    // to chown alone.
    ASSERT_EQ(files.journal.load(), RoutingSnapshot{});
    ASSERT_EQ(::chown(files.journal.path().c_str(), testing::otherUser, testing::otherUser), 0);
    const auto before = files.tree();
    EXPECT_EQ(failureOf([&] { (void)files.journal.load(); }), invalidFile);
    EXPECT_EQ(failureOf([&] { files.journal.save(RoutingSnapshot{}); }), invalidFile);
    EXPECT_EQ(files.tree(), before);

    // The journal is made before its folder exists; the folder is created next and then given
    // away.
    const RoutingJournal inForeignFolder(files.folder / "journal" / journalName, owner);
    fs::create_directory(files.folder / "journal");
    ASSERT_EQ(::chown((files.folder / "journal").c_str(), testing::otherUser, testing::otherUser), 0);
    // The test runs as root, whom folder permissions would not stop, so this refusal has to come
    // from the journal's own look at the owner.
    EXPECT_EQ(failureOf([&] { inForeignFolder.save(RoutingSnapshot{}); }),
              "invalid: Invalid account journal directory");
    // The refusal comes early enough that not even a temporary file is left in the other user's
    // folder.
    EXPECT_TRUE(fs::is_empty(files.folder / "journal"));
}

TEST(RoutingJournal, MigrationWithoutAFileWritesTheMigratedEmptyStateAndNoBackup) {
    const JournalFolder files;
    const RoutingSnapshot migrated = files.journal.migrateAccountPolicy(std::nullopt);
    RoutingSnapshot expected;
    // Apart from the policy version, the migrated state equals an empty one.
    expected.accountPolicyVersion = 1;
    EXPECT_EQ(migrated, expected);
    EXPECT_EQ(contentOf(files.journal.path()), recordText(2, owner, expected));
    // There were no earlier bytes to keep, so no backup appears beside the journal.
    EXPECT_EQ(entriesIn(files.folder.path()), std::set{journalName});
}

TEST(RoutingJournal, MigrationKeepsAByteCopyOfTheJournalItReplaces) {
    const JournalFolder files;
    RoutingSnapshot stored = snapshotWith({account(1)});
    // Summaries are stored so that the test can see the migration drop them.
    stored.accountSummaries = stored.summaries();
    // Version 1 text differs from the version 2 text written later, so a backup made from the
    // re-encoded state would fail the byte comparison.
    const std::string original = recordText(1, owner, stored);
    files.plant(original);

    const RoutingSnapshot migrated = files.journal.migrateAccountPolicy(std::nullopt);
    EXPECT_EQ(migrated.accountPolicyVersion, 1);
    EXPECT_EQ(migrated.accountSummaries, std::nullopt);
    EXPECT_EQ(contentOf(files.folder / backupName), original);
    EXPECT_EQ(testing::modeOf(files.folder / backupName), 0600u);
    EXPECT_EQ(entriesIn(files.folder.path()), (std::set{journalName, backupName}))
        << "no temporary file remains";
    EXPECT_EQ(contentOf(files.journal.path()), recordText(2, owner, migrated));

    // Migrated once, it is returned as stored from then on.
    const auto before = files.tree();
    // The choice of a Cursor account no longer matters: policy version 1 is already stored, so
    // neither the journal nor the backup is touched.
    EXPECT_EQ(files.journal.migrateAccountPolicy("cursor-a"), migrated);
    EXPECT_EQ(files.tree(), before);
}

TEST(RoutingJournal, MigrationRefusalsLeaveTheJournalAsItWas) {
    // Different native ids make these two separate Cursor accounts, so without a choice the
    // migration cannot tell which one is meant.
    const auto cursorAccounts = snapshotWith(
        {account(1, AgentProduct::cursor, "cursor-a"), account(2, AgentProduct::cursor, "cursor-b")});
    RoutingSnapshot policy2 = snapshotWith({account(1)});
    policy2.accountPolicyVersion = 2;
    // In the last case the backup is written before the missing choice is noticed. The journal
    // keeps its bytes there, but the folder gains a file, which backupWritten records.
    const struct {
        const char* name;
        RoutingSnapshot stored;
        std::optional<std::string> backup; // planted before the migration
        std::string failure;
        bool backupWritten;
    } cases[] = {
        {"a policy version 2", policy2, std::nullopt,
         "invalid: Unsupported account-policy migration; new work is held", false},
        {"a backup of other bytes", snapshotWith({account(1)}), "{}",
         "invalid: Account-policy backup differs; retain both records for review", false},
        {"two verified Cursor accounts and no choice", cursorAccounts, std::nullopt,
         "invalid: Choose the native Cursor account before migrating its allowance policy", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const JournalFolder files;
        const std::string original = recordText(1, owner, testCase.stored);
        files.plant(original);
        // The planted "{}" differs from the journal's bytes; the migration must stop rather than
        // overwrite a backup it did not just make.
        if (testCase.backup)
            writeFile(files.folder / backupName, *testCase.backup);
        const auto before = files.tree();

        EXPECT_EQ(failureOf([&] { (void)files.journal.migrateAccountPolicy(std::nullopt); }),
                  testCase.failure);
        EXPECT_EQ(contentOf(files.journal.path()), original);
        if (testCase.backupWritten) {
            EXPECT_EQ(contentOf(files.folder / backupName), original);
            EXPECT_EQ(entriesIn(files.folder.path()), (std::set{journalName, backupName}));
        } else {
            // Without a new backup the whole folder must match, including a backup planted
            // beforehand.
            EXPECT_EQ(files.tree(), before);
        }
    }
}

TEST(RoutingJournal, MigrationGivesEachVerifiedAccountOneBudget) {
    // Two contexts of one verified Codex account with different budgets.
    AccountContext codexA = account(1);
    codexA.budget = AccountBudget{true, {cap(300, 80), cap(10080, 90)}};
    AccountContext codexB = account(2);
    // Each part is the stricter of the two contexts: true and false give false, 80 and 60 percent
    // give 60 for 300 minutes, 90 and 95 give 90 for 10080 minutes.
    codexB.budget = AccountBudget{false, {cap(300, 60), cap(10080, 95)}};
    // Two contexts of one verified Cursor account, and one of another.
    AccountContext cursorA = account(3, AgentProduct::cursor, "cursor-a");
    cursorA.budget = AccountBudget{true, {cap(std::nullopt, 70, "included")}};
    AccountContext cursorB = account(4, AgentProduct::cursor, "cursor-a");
    cursorB.budget = AccountBudget{true, {cap(43200, 30)}};
    // Verified but not the account passed to the migration, so its budget is expected to stay as
    // it is.
    AccountContext otherCursor = account(5, AgentProduct::cursor, "cursor-b");
    // An unverified context keeps its own budget.
    AccountContext unverified = account(6);
    // Its native id is the same as that of the two Codex contexts above. Were it counted with
    // them, its 60-minute cap of 10 percent would turn up in their shared budget.
    unverified.scopeVerified.reset();
    unverified.budget = AccountBudget{false, {cap(60, 10)}};

    const JournalFolder files;
    files.plant(
        recordText(2, owner, snapshotWith({codexA, codexB, cursorA, cursorB, otherCursor, unverified})));
    const RoutingSnapshot migrated = files.journal.migrateAccountPolicy("cursor-a");

    const AccountBudget strictestCodex = AccountBudget::strictest(std::vector{codexA.budget, codexB.budget});
    // Checks the helper's result against literal values, as it serves as the expectation below.
    // The order is that of text, so "10080" comes before "300".
    EXPECT_EQ(strictestCodex, (AccountBudget{false, {cap(10080, 90), cap(300, 60)}})) << "sorted by cap id";
    // Both contexts of the chosen Cursor account get this one cap of 50 percent without a
    // duration, in place of their own 70 and 30 percent.
    const AccountBudget halfOfEverything{true, {cap(std::nullopt, 50)}};
    const std::vector<AccountBudget> expected{strictestCodex,   strictestCodex,     halfOfEverything,
                                              halfOfEverything, otherCursor.budget, unverified.budget};
    // Stops the test on a different count, because the loop indexes both lists.
    ASSERT_EQ(migrated.accounts.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(migrated.accounts[index].budget, expected[index]) << "account " << index + 1;
    // The returned state must also be the one on disk.
    EXPECT_EQ(files.journal.load(), migrated);
}

} // namespace
} // namespace corvane::routingJournalTests
