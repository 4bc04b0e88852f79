// The read-only gateway to Cursor's SQLite files, over databases the tests write as Cursor would.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace corvane::cursorReadOnlyDatabaseTests {
namespace {

using testing::TemporaryDirectory;
using testing::TestDatabase;

// Returns the refusal's text, or "no failure" when the action completes. It also checks the kind,
// so each failure tested through it must be "unavailable"; other exceptions escape and fail the
// test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.kind(), Refusal::Kind::unavailable);
        return failure.what();
    }
    return "no failure";
}

class CursorReadOnlyDatabaseTest : public ::testing::Test {
protected:
    CursorReadOnlyDatabaseTest() {
        // The writing connection is a temporary and closes at once, so it holds no lock when a
        // test opens its reader. Storing a key again replaces its row, as the table's conflict
        // rule says.
        TestDatabase(file).exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
    }

    void store(const std::string& key, const std::optional<std::string>& value) const {
        TestDatabase(file).run("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)", {key, value});
    }

    // Must stay declared before the file, whose initialiser uses it; members are initialised in
    // declaration order.
    TemporaryDirectory folder;
    std::filesystem::path file = folder / "state.vscdb";
};

// Only a complete JSON string is decoded. An unfinished quote, a number or an object comes back as
// stored, and a NULL value reads as empty text.
TEST_F(CursorReadOnlyDatabaseTest, ItemValuesAreUnquotedOnlyWhenTheyAreJsonTexts) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"\"abc\"", "abc"}, {R"("a\"b\u00e9")", "a\"b\u00e9"}, {"abc", "abc"},     {"42", "42"}, {"", ""},
        {"\"abc", "\"abc"}, {R"({"a":"b"})", R"({"a":"b"})"},  {std::nullopt, ""},
    };
    for (std::size_t index = 0; index < cases.size(); ++index)
        store("key." + std::to_string(index), cases[index].first);
    const CursorReadOnlyDatabase database(file);
    for (std::size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(database.itemValue("key." + std::to_string(index)), cases[index].second) << index;
    // A key without a row gives no value at all, unlike a row holding NULL, which gives empty
    // text.
    EXPECT_EQ(database.itemValue("cursor/glass.selectedAgent"), std::nullopt);
}

TEST_F(CursorReadOnlyDatabaseTest, AKeyOutsideTheAllowedCharactersIsRefusedBeforeAnyQuery) {
    // Without "ItemTable" any query would fail to prepare; the refusal comes first.
    TestDatabase(file).exec("DROP TABLE ItemTable");
    const CursorReadOnlyDatabase database(file);
    // The empty key is refused as well, and so are letters outside ASCII.
    for (const std::string key : {"a b", "a'b", "", "key;", "k\u00e9y"}) {
        try {
            (void)database.itemValue(key);
            ADD_FAILURE() << key;
        } catch (const DataFault& error) {
            EXPECT_EQ(error.kind(), DataFault::invalid) << key;
        }
    }
}

TEST_F(CursorReadOnlyDatabaseTest, QueriesStopAtTheirRowLimitAndReadNullAsEmptyText) {
    TestDatabase database(file);
    database.exec("CREATE TABLE rows (a TEXT, b TEXT)");
    for (int index = 0; index < 5; ++index)
        database.run("INSERT INTO rows VALUES (?1, NULL)", {std::to_string(index)});
    const CursorReadOnlyDatabase reader(file);
    // Five rows match, yet reaching the limit is no error: the rest are simply left unread.
    EXPECT_EQ(reader.query("SELECT a, b FROM rows", 1),
              (std::vector<CursorReadOnlyDatabase::Row>{{"0", ""}}));
    EXPECT_EQ(reader.query("SELECT a FROM rows", 3).size(), 3u);
    EXPECT_EQ(reader.query("SELECT a FROM rows", 10).size(), 5u);
    EXPECT_TRUE(reader.query("SELECT a FROM rows", 0).empty());
}

TEST_F(CursorReadOnlyDatabaseTest, FailuresNameWhatWentWrong) {
    // The number in brackets is SQLite's general error code, and the text after the colon is
    // SQLite's own message.
    EXPECT_EQ(failureOf([&] { CursorReadOnlyDatabase(file).query("SELECT value FROM composerHeaders", 1); }),
              "Cursor metadata query unavailable (1): no such table: composerHeaders");

    const std::filesystem::path missing = folder / "missing.vscdb";
    // The braces matter: with round brackets this statement would declare a variable named
    // "missing" and open nothing.
    EXPECT_EQ(failureOf([&] { CursorReadOnlyDatabase{missing}; }),
              "Cursor local session database is unavailable");
    // SQLite can create a file that it is asked to open, so this shows that the reader leaves no
    // empty database behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CursorReadOnlyDatabaseTest, ALockHeldPastTheBusyTimeoutFailsQuickly) {
    store("key", "value");
    const TestDatabase writer(file);
    // The exclusive transaction keeps readers out for as long as this connection holds it, so the
    // writer must outlive the failed read.
    writer.exec("BEGIN EXCLUSIVE");
    const CursorReadOnlyDatabase reader(file);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { reader.itemValue("key"); }), "Cursor session data is busy");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the reader waited for the lock before giving up; the upper one,
    // that it did not hang.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(2));
    writer.exec("ROLLBACK");
    // The same reader works once the lock is gone, so a busy failure does not spoil its
    // connection.
    EXPECT_EQ(reader.itemValue("key"), "value");
}

} // namespace
} // namespace corvane::cursorReadOnlyDatabaseTests
