/*
 * Opens Cursor's SQLite state database for reading only and returns its rows as text. query and
 * itemValue both go through run, which prepares one statement, binds at most one parameter and
 * steps until the rows or the limit run out. A failure to open, prepare or step becomes a Refusal,
 * and rows gathered before it are dropped.
 */
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/JsonTextMember.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"

#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace corvane {
namespace {

// How long SQLite keeps retrying a locked database before it reports busy; the caller is blocked
// meanwhile.
constexpr int busyTimeoutMilliseconds = 100;

// The statement of one query, finalized on every path.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const noexcept { ::sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

bool isItemKey(std::string_view key) {
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '_' || c == '.' || c == '-';
    };
    return !key.empty() && std::ranges::all_of(key, allowed);
}

} // namespace

// sqlite3_close refuses a connection that still has unfinalized statements, so run must not let
// one outlive its call.
void CursorReadOnlyDatabase::Close::operator()(sqlite3* connection) const noexcept {
    ::sqlite3_close(connection);
}

CursorReadOnlyDatabase::CursorReadOnlyDatabase(const std::filesystem::path& file) {
    sqlite3* opened = nullptr;
    const int result =
        ::sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    // A failed open usually still hands back a connection, so it is owned before the result is
    // tested; throwing first would leak it.
    connection_.reset(opened);
    if (result != SQLITE_OK || !connection_)
        throw Refusal::unavailable("Cursor local session database is unavailable");
    ::sqlite3_busy_timeout(connection_.get(), busyTimeoutMilliseconds);
}

std::vector<CursorReadOnlyDatabase::Row> CursorReadOnlyDatabase::query(std::string_view text,
                                                                       int rowLimit) const {
    return run(text, rowLimit, std::nullopt);
}

std::optional<std::string> CursorReadOnlyDatabase::itemValue(std::string_view key) const {
    if (!isItemKey(key))
        throw DataFault(DataFault::invalid);
    // The key is bound as a parameter rather than spliced into the text.
    const auto rows = run("SELECT value FROM ItemTable WHERE key=?1", 1, key);
    if (rows.empty() || rows.front().empty())
        return std::nullopt;
    return unquotedText(rows.front().front());
}

std::vector<CursorReadOnlyDatabase::Row>
CursorReadOnlyDatabase::run(std::string_view text, int rowLimit,
                            std::optional<std::string_view> parameter) const {
    sqlite3_stmt* prepared = nullptr;
    // The text need not end in a null, so its length is passed. The low byte of a result is its
    // primary code, so the mask below also catches extended busy codes.
    const int result = ::sqlite3_prepare_v2(connection_.get(), text.data(), static_cast<int>(text.size()),
                                            &prepared, nullptr);
    const Statement statement(prepared);
    // Preparing reads the schema, so a file that Cursor keeps locked past the busy timeout fails
    // here as well; that is a busy file, not a query this version of Cursor cannot answer.
    if ((result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED)
        throw Refusal::unavailable("Cursor session data is busy");
    // Text without any SQL, such as a lone comment, prepares with SQLITE_OK but no statement,
    // hence the second test.
    if (result != SQLITE_OK || !statement)
        throw Refusal::unavailable("Cursor metadata query unavailable (" +
                                   std::to_string(::sqlite3_errcode(connection_.get())) +
                                   "): " + ::sqlite3_errmsg(connection_.get()));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameter's storage need not outlast
    // the bind.
    if (parameter && ::sqlite3_bind_text(statement.get(), 1, parameter->data(),
                                         static_cast<int>(parameter->size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw Refusal::unavailable("Cursor session data is busy");
    std::vector<Row> rows;
    // cmp_less compares by value, so a negative limit gives no rows; a plain comparison would
    // convert it to a huge unsigned number. Stopping at the limit does not tell whether more rows
    // exist.
    while (std::cmp_less(rows.size(), rowLimit)) {
        const int step = ::sqlite3_step(statement.get());
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            throw Refusal::unavailable("Cursor session data is busy");
        const int columns = ::sqlite3_column_count(statement.get());
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            // The text is fetched before its size because sqlite3_column_text may convert the
            // value, and the size must be that of the converted text.
            const auto* bytes = ::sqlite3_column_text(statement.get(), column);
            const auto size = static_cast<std::size_t>(::sqlite3_column_bytes(statement.get(), column));
            // The bytes are copied because the next step invalidates the pointer. A NULL column
            // becomes empty text, and the explicit size keeps embedded null bytes.
            row.emplace_back(bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace corvane
