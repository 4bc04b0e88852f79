// The Cursor backend lists the account's chats every 5 seconds: 500 desktop conversation records
// from Cursor's state database and the metadata store of every command-line chat. This measures
// that listing beside a baseline that only runs the same SQL statements on the same files, so
// that what the listing adds (JSON records, workspace records, folder walks, identities) shows:
// the listing should take at most twice the baseline's time.

#include "bench/ScratchFolder.hpp"
#include "domain/text/Hex.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "storage/cursor/CursorReadOnlyDatabase.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int desktopConversations = 500;
constexpr int commandLineChats = 100;
constexpr int workspaces = 25;

std::string uuid(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "7d3f1c2a-0000-4000-8000-%012d", index);
    return text;
}

// Writes a SQLite file from statements, the last one run once per value with it bound to ?1.
void writeDatabase(const fs::path& file, const std::string& schema, const std::string& insert,
                   const std::vector<std::string>& values) {
    sqlite3* connection = nullptr;
    if (::sqlite3_open(file.c_str(), &connection) != SQLITE_OK ||
        ::sqlite3_exec(connection, ("BEGIN;" + schema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot write the benchmark's database");
    for (const std::string& value : values) {
        sqlite3_stmt* statement = nullptr;
        ::sqlite3_prepare_v2(connection, insert.c_str(), -1, &statement, nullptr);
        ::sqlite3_bind_text(statement, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        ::sqlite3_step(statement);
        ::sqlite3_finalize(statement);
    }
    ::sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
    ::sqlite3_close(connection);
}

// A home folder with Cursor's state: conversations spread over a few workspaces, as a user with
// a handful of projects has them, and command-line chats in ten folders.
struct BenchHome {
    BenchHome() {
        const fs::path home = scratch.path();
        installation = {.home = home, .app = home / "Cursor.app", .userData = home / ".config/Cursor/User"};
        fs::create_directories(installation.userData / "globalStorage");
        for (int index = 0; index < workspaces; ++index) {
            const fs::path project = home / ("projects/project-" + std::to_string(index));
            fs::create_directories(project);
            const fs::path record =
                installation.userData / "workspaceStorage" / ("ws" + std::to_string(index));
            fs::create_directories(record);
            std::ofstream(record / "workspace.json") << json{{"folder", "file://" + project.string()}}.dump();
        }
        std::vector<std::string> records;
        for (int index = 0; index < desktopConversations; ++index)
            records.push_back(
                json{{"composerId", uuid(index)},
                     {"name", "Conversation " + std::to_string(index)},
                     {"title", "A longer title of the conversation"},
                     {"isDraft", false},
                     {"agentLocation", {{"type", "local"}}},
                     {"workspaceIdentifier", {{"id", "ws" + std::to_string(index % workspaces)}}},
                     {"lastUpdatedAt", 1765000000000 + index}}
                    .dump());
        writeDatabase(
            installation.database(), "CREATE TABLE composerHeaders (value TEXT, isArchived, isSubagent);",
            "INSERT INTO composerHeaders (value, isArchived, isSubagent) VALUES (?1, 0, 0)", records);
        for (int index = 0; index < commandLineChats; ++index) {
            const std::string id = uuid(desktopConversations + index);
            const fs::path chat = home / ".cursor/chats" / ("group" + std::to_string(index % 10)) / id;
            fs::create_directories(chat);
            const std::string metadata =
                json{{"agentId", id}, {"name", "Chat " + std::to_string(index)}}.dump();
            writeDatabase(chat / "store.db", "CREATE TABLE meta (key TEXT, value TEXT);",
                          "INSERT INTO meta (key, value) VALUES ('0', ?1)", {text::lowercaseHex(metadata)});
            chats.push_back(chat);
        }
    }

    bench::ScratchFolder scratch;
    CursorInstallation installation;
    std::vector<fs::path> chats;
};

const BenchHome& home() {
    static const BenchHome made;
    return made;
}

void sessions(benchmark::State& state) {
    const CursorInstallation& installation = home().installation;
    const CursorAccount account{.id = "team:123:user:abc"};
    for (auto _ : state) {
        const auto listed = installation.sessions(account, 501);
        benchmark::DoNotOptimize(listed);
        if (listed.size() != desktopConversations + commandLineChats)
            state.SkipWithError("the listing is incomplete");
    }
}
BENCHMARK(sessions)->Unit(benchmark::kMillisecond);

// The baseline: the same statements on the same files, and nothing else.
void sameStatements(benchmark::State& state) {
    const BenchHome& made = home();
    for (auto _ : state) {
        std::size_t rows =
            CursorReadOnlyDatabase(made.installation.database())
                .query("SELECT value, isArchived FROM composerHeaders WHERE isSubagent IS NOT 1", 500)
                .size();
        for (const fs::path& chat : made.chats)
            rows += CursorReadOnlyDatabase(chat / "store.db")
                        .query("SELECT value FROM meta WHERE key='0'", 1)
                        .size();
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(sameStatements)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
