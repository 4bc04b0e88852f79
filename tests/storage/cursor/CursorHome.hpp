#pragma once

#include "storage/cursor/CursorInstallation.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace corvane::testing {

// The sentence of the Refusal the action throws, or "no failure" when it returns.
std::string continuationFailureOf(const std::function<void()>& action);

// What the fake agent tool prints for "about" unless told otherwise.
inline constexpr std::string_view fakeAbout =
    R"({"cliVersion":"2026.01.09-fake","subscriptionTier":"pro","userEmail":"alice@example.com","model":"auto"})";

// A SQLite file that a test writes, as Cursor would; closed with the object.
class TestDatabase {
public:
    explicit TestDatabase(const std::filesystem::path& file);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Runs statements that take no values.
    void exec(const std::string& sql) const;
    // Runs one statement with the texts bound to ?1, ?2, ... (nothing binds NULL).
    void run(const std::string& sql, const std::vector<std::optional<std::string>>& values = {}) const;

private:
    sqlite3* connection_ = nullptr;
};

// A user's home folder with Cursor in it, in a temporary folder: the fake agent tool at
// ".local/bin/agent", the desktop app's state database "state.vscdb" (tables "ItemTable" and
// "composerHeaders") and the files a test adds.
class CursorHome {
public:
    CursorHome();

    const TemporaryDirectory& folder() const { return folder_; }
    const CursorInstallation& installation() const { return installation_; }
    // The agent tool's log (see tests/fakes/agent.cpp), one record per start.
    std::vector<nlohmann::json> agentLog() const;

    // Stores a value of "ItemTable" (nothing stores NULL).
    void item(const std::string& key, const std::optional<std::string>& value) const;
    // Signs both programs in: the desktop app's cached e-mail and team, and the agent tool's
    // "cli-config.json" with the team id.
    void signIn(const std::string& email, const nlohmann::json& teamID, const std::string& storedTeam) const;
    // Adds a row to "composerHeaders"; isArchived and isSubagent may be NULL.
    void composer(const nlohmann::json& value, const std::optional<std::string>& isArchived = std::nullopt,
                  const std::optional<std::string>& isSubagent = std::nullopt) const;
    void composerText(const std::string& value) const;
    // Adds many local, unarchived rows in one transaction.
    void composers(const std::vector<nlohmann::json>& values) const;
    // A "workspace.json" of the workspace id naming the folder URL.
    void workspace(const std::string& id, const std::string& folderURL) const;
    // The agent tool's "cli-config.json".
    void cliConfig(const std::string& text) const;
    // A command-line chat folder ".cursor/chats/<group>/<id>" whose "store.db" holds the
    // metadata text under key '0' (nothing: no "meta" row).
    std::filesystem::path chat(const std::string& group, const std::string& id,
                               const std::optional<std::string>& metadata) const;
    // A chat folder ".cursor/chats/<group>/<id>" whose "store.db" is an empty file.
    void emptyChat(const std::string& group, const std::string& id) const;
    // The account of the signed-in programs, as the readers name it.
    std::string accountID(const std::string& email, const std::string& team) const;

private:
    TemporaryDirectory folder_;
    CursorInstallation installation_;
};

// A conversation record of "composerHeaders": local, in the workspace id (when given).
nlohmann::json localConversation(const std::string& composerID,
                                 const std::optional<std::string>& workspaceID);

// The metadata text of a command-line chat: the JSON object's bytes as hexadecimal pairs.
std::string hexMetadata(const nlohmann::json& object);

} // namespace corvane::testing
