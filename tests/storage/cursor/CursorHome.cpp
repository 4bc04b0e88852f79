/*
 * Builds a temporary home folder holding the databases and files that the Cursor readers expect.
 * The constructor lays out the folders and creates the tables; the other methods then add rows or
 * files to them. Each write to the state database opens its own connection and closes it before
 * returning, so no lock is left when a reader opens the same file. SQLite errors become
 * exceptions, which stops a test whose data could not be written.
 */
#include "tests/storage/cursor/CursorHome.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/text/Hex.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/support/ChildProgram.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

namespace corvane::testing {

// Catches Refusal and nothing else, so a decoding error or a failed test database still reaches
// the test as an exception.
std::string continuationFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Refusal& failure) {
        return failure.what();
    }
    return "no failure";
}

namespace {

// Success has three codes: SQLITE_OK from opening, preparing and executing, and SQLITE_DONE or
// SQLITE_ROW from a step. The message is the connection's latest, so check a result before using
// the connection again.
void check(sqlite3* connection, int result) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(std::string("test database: ") + ::sqlite3_errmsg(connection));
}

// Creates the parent folders first, since a stream does not. An existing file is replaced, and the
// temporary stream closes at the end of its statement, so the bytes can be read on return.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TestDatabase::TestDatabase(const std::filesystem::path& file) {
    // SQLite creates a missing database file but not the folders above it.
    std::filesystem::create_directories(file.parent_path());
    check(connection_, ::sqlite3_open(file.c_str(), &connection_));
}

// Closing rolls back a transaction that is still open and releases its locks, so a lock taken by a
// test lasts as long as the object.
TestDatabase::~TestDatabase() {
    ::sqlite3_close(connection_);
}

void TestDatabase::exec(const std::string& sql) const {
    // Runs several statements separated by semicolons, as the constructor of CursorHome needs;
    // run() prepares just the first.
    check(connection_, ::sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, nullptr));
}

void TestDatabase::run(const std::string& sql, const std::vector<std::optional<std::string>>& values) const {
    sqlite3_stmt* statement = nullptr;
    check(connection_, ::sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr));
    for (std::size_t index = 0; index < values.size(); ++index) {
        // SQL parameters count from 1, so values[0] is bound to ?1.
        const int position = static_cast<int>(index) + 1;
        // Values are bound as text and the column's type decides what is stored: "1" becomes a
        // number in an INTEGER column. SQLITE_TRANSIENT makes SQLite take its own copy.
        if (values[index])
            ::sqlite3_bind_text(statement, position, values[index]->c_str(), -1, SQLITE_TRANSIENT);
        else
            ::sqlite3_bind_null(statement, position);
    }
    // One step completes an INSERT. The statement is finalized before the result is checked, so it
    // is released even when check() throws.
    const int step = ::sqlite3_step(statement);
    ::sqlite3_finalize(statement);
    check(connection_, step);
}

// The paths are built from folder_, which the class declares before installation_ and so
// initialises first.
CursorHome::CursorHome()
    : installation_{.home = folder_.path(),
                    .app = folder_ / "Cursor.app",
                    .userData = folder_ / ".config/Cursor/User"} {
    std::filesystem::create_directories(folder_ / ".local/bin");
    std::filesystem::copy_file(builtProgram("fake-agent"), folder_ / ".local/bin/agent");
    std::filesystem::create_directories(folder_ / ".cursor");
    std::filesystem::create_directories(installation_.app);
    // The replace rule on key lets item() overwrite a value with a plain INSERT.
    TestDatabase(installation_.database())
        .exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
              "CREATE TABLE composerHeaders (value TEXT, isArchived INTEGER, isSubagent INTEGER);");
}

std::vector<nlohmann::json> CursorHome::agentLog() const {
    std::vector<nlohmann::json> records;
    // If the agent has not run there is no log; the stream fails to open and the list stays empty.
    std::ifstream log(folder_ / ".local/bin/agent-log.jsonl");
    for (std::string line; std::getline(log, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

void CursorHome::item(const std::string& key, const std::optional<std::string>& value) const {
    TestDatabase(installation_.database())
        .run("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)", {key, value});
}

// The two team values are separate so that a test can give the programs different forms, such as
// the number 123 and the quoted text.
void CursorHome::signIn(const std::string& email, const nlohmann::json& teamID,
                        const std::string& storedTeam) const {
    item("cursorAuth/cachedEmail", email);
    item("adminSettings.cachedTeamId", storedTeam);
    cliConfig(nlohmann::json{{"serverConfigCache", {{"teamId", teamID}}}}.dump());
}

void CursorHome::composer(const nlohmann::json& value, const std::optional<std::string>& isArchived,
                          const std::optional<std::string>& isSubagent) const {
    TestDatabase(installation_.database())
        .run("INSERT INTO composerHeaders (value, isArchived, isSubagent) VALUES (?1, ?2, ?3)",
             {value.dump(), isArchived, isSubagent});
}

// The text is stored unparsed, so a test can add a record that is not valid JSON. The other two
// columns stay NULL.
void CursorHome::composerText(const std::string& value) const {
    TestDatabase(installation_.database()).run("INSERT INTO composerHeaders (value) VALUES (?1)", {value});
}

void CursorHome::composers(const std::vector<nlohmann::json>& values) const {
    const TestDatabase database(installation_.database());
    // One transaction spares a commit for each of several hundred rows. If an insert throws,
    // COMMIT is not reached and closing the connection drops the rows.
    database.exec("BEGIN");
    for (const nlohmann::json& value : values)
        database.run("INSERT INTO composerHeaders (value) VALUES (?1)", {value.dump()});
    database.exec("COMMIT");
}

void CursorHome::workspace(const std::string& id, const std::string& folderURL) const {
    writeFile(installation_.userData / "workspaceStorage" / id / "workspace.json",
              nlohmann::json{{"folder", folderURL}}.dump());
}

void CursorHome::cliConfig(const std::string& text) const {
    writeFile(folder_ / ".cursor/cli-config.json", text);
}

// Call it once per group and id: a second call finds the "meta" table already there and throws.
// The returned folder lets a test open the store again, for example to lock it.
std::filesystem::path CursorHome::chat(const std::string& group, const std::string& id,
                                       const std::optional<std::string>& metadata) const {
    const std::filesystem::path folder = folder_ / ".cursor/chats" / group / id;
    TestDatabase store(folder / "store.db");
    store.exec("CREATE TABLE meta (key TEXT, value TEXT)");
    if (metadata)
        store.run("INSERT INTO meta (key, value) VALUES ('0', ?1)", {*metadata});
    return folder;
}

void CursorHome::emptyChat(const std::string& group, const std::string& id) const {
    // SQLite opens a file of zero bytes as a database without tables, so this chat has a store but
    // no "meta" table. It is also quicker to make in the hundreds.
    writeFile(folder_ / ".cursor/chats" / group / id / "store.db", "");
}

std::string CursorHome::accountID(const std::string& email, const std::string& team) const {
    return "team:" + team + ":user:" + CursorAccount::digest(email);
}

nlohmann::json localConversation(const std::string& composerID,
                                 const std::optional<std::string>& workspaceID) {
    nlohmann::json record = {{"composerId", composerID}, {"agentLocation", {{"type", "local"}}}};
    // Without an id the key is left out altogether, not stored as null.
    if (workspaceID)
        record["workspaceIdentifier"] = {{"id", *workspaceID}};
    return record;
}

std::string hexMetadata(const nlohmann::json& object) {
    // Two digits per byte: an object's opening brace becomes "7b".
    return text::lowercaseHex(std::string_view(object.dump()));
}

} // namespace corvane::testing
