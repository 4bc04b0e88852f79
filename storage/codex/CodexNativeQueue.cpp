/*
 * Tells whether the queue database in a Codex home is empty by counting the rows of its
 * queued_items table. The path is inspected first, then the file is opened read-only, one count
 * query is stepped to its end, and two owning pointers release the handles. What the inspection
 * rejects becomes a Refusal, and what SQLite reports afterwards becomes a DataFault.
 */
#include "storage/codex/CodexNativeQueue.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"

#include <cstdint>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace corvane {
namespace {

constexpr int busyMilliseconds = 100;

struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void notVerified() {
    throw Refusal::unavailable("Codex's native pending-message queue could not be verified");
}

[[noreturn]] void invalid() {
    throw DataFault(DataFault::invalid);
}

// The database file as it must be found before it is opened: reached through no symbolic link
// (the home included), a regular file of the user who runs this process.
void verify(const std::filesystem::path& database) {
    if (platform::leadsThroughSymbolicLink(database))
        notVerified();
    // lstat describes a link itself instead of its target, so the regular-file test applies to the
    // very entry at this path. A missing file makes the call fail and is refused here.
    struct stat status {};
    if (::lstat(database.c_str(), &status) != 0 || status.st_uid != platform::realUserID() ||
        !S_ISREG(status.st_mode))
        notVerified();
}

} // namespace

CodexNativeQueue::CodexNativeQueue(std::filesystem::path home)
    : home_(std::move(home)) {}

bool CodexNativeQueue::isEmpty() const {
    const std::filesystem::path database = home_ / "queue_1.sqlite";
    verify(database);

    sqlite3* opened = nullptr;
    const int openResult =
        sqlite3_open_v2(database.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    const Connection connection(opened); // closed on every path, a failed open's handle too
    if (openResult != SQLITE_OK || !connection)
        invalid();
    sqlite3_busy_timeout(connection.get(), busyMilliseconds);

    sqlite3_stmt* prepared = nullptr;
    const int prepareResult =
        sqlite3_prepare_v2(connection.get(), "SELECT count(*) FROM queued_items", -1, &prepared, nullptr);
    // Declared after the connection and therefore destroyed before it, so the statement is
    // finalized before its connection closes.
    const Statement statement(prepared);
    if (prepareResult != SQLITE_OK || !statement)
        invalid();

    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        invalid();
    const std::int64_t count = sqlite3_column_int64(statement.get(), 0);
    // The count arrives as a single row, so the second step must report the end. Only then is the
    // number used.
    if (count < 0 || sqlite3_step(statement.get()) != SQLITE_DONE)
        invalid();
    return count == 0;
}

} // namespace corvane
