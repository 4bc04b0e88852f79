#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace corvane {

// One of Cursor's SQLite files, opened read-only: the only way the system reads them. Cursor may
// write the file at any moment, so a lock held longer than a short busy timeout fails the read
// instead of blocking the caller, and every query stops at its row limit. The connection is
// closed with the object. One caller at a time; separate reads open separate connections.
class CursorReadOnlyDatabase {
public:
    using Row = std::vector<std::string>;

    // Opens the file read-only; a missing file is never created. Throws Refusal
    // (unavailable) "Cursor local session database is unavailable" when it cannot be opened.
    explicit CursorReadOnlyDatabase(const std::filesystem::path& file);

    // At most `rowLimit` rows of the statement, each column as UTF-8 text (NULL as the empty
    // text); the rest of the result is never read. Throws Refusal (unavailable):
    // "Cursor metadata query unavailable (<code>): <message>" when the statement does not
    // prepare, "Cursor session data is busy" when a step fails (a lock held past the timeout
    // included).
    std::vector<Row> query(std::string_view statement, int rowLimit) const;

    // The value stored under the key in "ItemTable": a JSON text value is unquoted, anything else
    // is returned as stored; nothing when the key is absent. A key outside "^[A-Za-z0-9/_.-]+$"
    // throws DataFault (invalid) before anything is prepared.
    std::optional<std::string> itemValue(std::string_view key) const;

private:
    std::vector<Row> run(std::string_view statement, int rowLimit,
                         std::optional<std::string_view> parameter) const;

    struct Close {
        void operator()(sqlite3* connection) const noexcept;
    };
    std::unique_ptr<sqlite3, Close> connection_;
};

} // namespace corvane
