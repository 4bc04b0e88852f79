// The native queue check against SQLite databases made by the test in a temporary Codex home.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "storage/codex/CodexNativeQueue.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::codexNativeQueueTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sentence expected from a Refusal of kind unavailable, compared word for word through
// failureOf().
const std::string notVerified = "Codex's native pending-message queue could not be verified";

// A read-write connection of the test, as Codex keeps one.
class Writer {
public:
    // SQLite usually hands out a connection even when opening fails, and it has to be closed too,
    // so the pointer is taken over whatever the result.
    explicit Writer(const fs::path& database) {
        sqlite3* opened = nullptr;
        EXPECT_EQ(sqlite3_open(database.c_str(), &opened), SQLITE_OK);
        connection_.reset(opened);
    }
    // SQLite allocates the error message and the caller must release it with sqlite3_free(), which
    // accepts the null left by a successful run.
    void run(const std::string& statements) const {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(connection_.get(), statements.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << " in " << statements;
        sqlite3_free(message);
    }

private:
    struct Close {
        void operator()(sqlite3* connection) const { sqlite3_close(connection); }
    };
    std::unique_ptr<sqlite3, Close> connection_;
};

// A queue database holding `rows` items.
void makeQueue(const fs::path& home, int rows) {
    // The writer is local, so its connection is closed on return and holds no lock when a check
    // opens the file.
    fs::create_directories(home);
    const Writer writer(home / "queue_1.sqlite");
    writer.run("CREATE TABLE queued_items (id INTEGER PRIMARY KEY, thread TEXT, message TEXT)");
    for (int row = 0; row < rows; ++row)
        writer.run("INSERT INTO queued_items (thread, message) VALUES ('t', 'm')");
}

// The kind of failure of the check: "" when it answered, the sentence of a Refusal,
// or "invalid" for DataFault(invalid).
std::string failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const Refusal& failure) {
        // A Refusal of another kind gets a text of its own, so it can match neither notVerified
        // nor "invalid". Exceptions of other types pass through and fail the test.
        return failure.kind() == Refusal::Kind::unavailable ? failure.what() : "invalid continuation";
    } catch (const DataFault& error) {
        return error.kind() == DataFault::invalid ? "invalid" : "other data fault";
    }
    return "";
}

TEST(CodexNativeQueue, AnswersWhetherTheQueueHoldsAnyItem) {
    const testing::TemporaryDirectory folder;
    makeQueue(folder / "empty", 0);
    makeQueue(folder / "three", 3);
    EXPECT_TRUE(CodexNativeQueue(folder / "empty").isEmpty());
    EXPECT_FALSE(CodexNativeQueue(folder / "three").isEmpty());
}

TEST(CodexNativeQueue, AFileThatCannotBeVerifiedIsNeverOpened) {
    const testing::TemporaryDirectory folder;
    // A sound, empty queue: the two linked homes lead to it, so their refusal comes from the link
    // and not from the content.
    makeQueue(folder / "real", 0);
    // The database reached through a link of its own name, and through a linked home.
    fs::create_directories(folder / "linked-file");
    fs::create_symlink(folder / "real" / "queue_1.sqlite", folder / "linked-file" / "queue_1.sqlite");
    fs::create_directory_symlink(folder / "real", folder / "linked-home");
    // A folder that bears the database's name, to show that existing under the right name is not
    // enough.
    fs::create_directories(folder / "folder" / "queue_1.sqlite");
    fs::create_directories(folder / "missing");

    for (const char* home : {"missing", "linked-file", "linked-home", "folder"}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(failureOf([&] { CodexNativeQueue(folder / home).isEmpty(); }), notVerified);
    }
}

TEST(CodexNativeQueue, ADatabaseOfAnotherUserIsNotVerified) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const testing::TemporaryDirectory folder;
    makeQueue(folder.path(), 0);
    // Root can still read the file after the change of owner, so the refusal is due to ownership
    // and not to a failed open.
    ASSERT_EQ(::chown((folder / "queue_1.sqlite").c_str(), 65534, 65534), 0);
    EXPECT_EQ(failureOf([&] { CodexNativeQueue(folder.path()).isEmpty(); }), notVerified);
}

TEST(CodexNativeQueue, ADatabaseThatCannotBeReadIsInvalid) {
    const testing::TemporaryDirectory folder;
    fs::create_directories(folder / "no-table");
    // The temporary Writer closes its connection at the end of this statement. The result is a
    // valid database that merely lacks the queued_items table.
    Writer(folder / "no-table" / "queue_1.sqlite").run("CREATE TABLE other_items (id INTEGER)");
    fs::create_directories(folder / "not-a-database");
    // 4,096 bytes without SQLite's file header. As an ordinary file of the same user it passes
    // verification and fails only when read, hence DataFault instead of Refusal.
    std::ofstream(folder / "not-a-database" / "queue_1.sqlite") << std::string(4096, 'x');
    for (const char* home : {"no-table", "not-a-database"}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(failureOf([&] { CodexNativeQueue(folder / home).isEmpty(); }), "invalid");
    }
}

TEST(CodexNativeQueue, ADatabaseLockedByAnotherConnectionIsInvalidAfterTheBusyTimeout) {
    const testing::TemporaryDirectory folder;
    makeQueue(folder.path(), 0);
    const Writer holder(folder / "queue_1.sqlite");
    // In SQLite's default journal mode an exclusive transaction also keeps other connections from
    // reading, so the check has to wait for the lock.
    holder.run("BEGIN EXCLUSIVE");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { CodexNativeQueue(folder.path()).isEmpty(); }), "invalid");
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the check waited for the lock instead of failing at once, the
    // upper bound that it gives up in reasonable time. The steady clock is immune to changes of
    // the system time.
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    holder.run("ROLLBACK");
    // With the lock gone the same file is readable again, so the lock alone caused the failure.
    EXPECT_TRUE(CodexNativeQueue(folder.path()).isEmpty());
}

TEST(CodexNativeQueue, AWriteAheadLogIsReadAndTheDatabaseFileNeverChanges) {
    const testing::TemporaryDirectory folder;
    const fs::path database = folder / "queue_1.sqlite";
    // As Codex keeps it: in write-ahead-log mode, items still in the log beside the file.
    const Writer codex(database);
    // Switching off automatic checkpoints keeps later changes in the log. A reader that ignored
    // the log would miss the three items.
    codex.run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
              "CREATE TABLE queued_items (id INTEGER PRIMARY KEY, message TEXT)");
    // Taken after the switch to write-ahead logging, because that switch itself writes to the
    // database file.
    struct stat before {};
    ASSERT_EQ(::stat(database.c_str(), &before), 0);
    codex.run("INSERT INTO queued_items (message) VALUES ('a'), ('b'), ('c')");
    ASSERT_TRUE(fs::exists(folder / "queue_1.sqlite-wal"));

    // Repeated because each check opens the database afresh, and none of them may move the log
    // into the file.
    for (int check = 0; check < 5; ++check)
        EXPECT_FALSE(CodexNativeQueue(folder.path()).isEmpty());
    // The deletion also goes to the log only, so the answer changes while the database file stays
    // as it was.
    codex.run("DELETE FROM queued_items");
    EXPECT_TRUE(CodexNativeQueue(folder.path()).isEmpty());

    struct stat after {};
    ASSERT_EQ(::stat(database.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace
} // namespace corvane::codexNativeQueueTests
