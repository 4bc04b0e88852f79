// The account both Cursor programs are signed in to, the billing check of the environment, and
// whether a hook's executable belongs to the installation.
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane::cursorAccountTests {
namespace {

using Json = nlohmann::json;
using testing::continuationFailureOf;
using testing::CursorHome;

// Written out as a literal so that the expected value does not come from the function under test.
// Both spellings of the address below must give it.
const std::string aliceDigest = "ff8d9819fc0e12bf0d24892e45987e249a28dce836a85cad60e28eaaa8c6d976";

// Builds the JSON description that account reads. Passing nullopt for the model leaves the key out
// altogether, which is not the same as an empty value.
std::string about(const std::string& email, const std::optional<std::string>& model = "auto") {
    Json description = {{"cliVersion", "2026.01.09"}, {"subscriptionTier", "pro"}, {"userEmail", email}};
    if (model)
        description["model"] = *model;
    return description.dump();
}

TEST(CursorAccountDigest, TrimsAndLowerCasesBeforeHashing) {
    EXPECT_EQ(CursorAccount::digest(" Alice@Example.COM\n"), aliceDigest);
    EXPECT_EQ(CursorAccount::digest("alice@example.com"), aliceDigest);
}

TEST(CursorAccountJson, HasExactlyTheSevenKeysInOrder) {
    const CursorAccount account{"team:1:user:d", "d", "1", "pro", "2026", "unknown", "auto"};
    // Compares the whole text, so a renamed, added or reordered key fails here. Decoding is strict
    // as well: an object with only an id is refused and not filled with defaults.
    EXPECT_EQ(json::encodeText(account),
              R"({"id":"team:1:user:d","emailDigest":"d","teamID":"1","tier":"pro","cliVersion":"2026",)"
              R"("desktopVersion":"unknown","model":"auto"})");
    EXPECT_EQ(json::decodeText<CursorAccount>(json::encodeText(account)), account);
    EXPECT_THROW(json::decodeText<CursorAccount>(R"({"id":"x"})"), json::DecodingError);
}

TEST(CursorIncludedAuthentication, RefusesAnApiKeyAndForeignEndpoints) {
    // An empty variable counts as unset. Any API key rules the environment out, and an endpoint is
    // accepted only if it equals the expected address character for character, so even a trailing
    // slash is refused.
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
        {{}, true},
        {{{"CURSOR_API_KEY", ""}}, true},
        {{{"CURSOR_API_KEY", "key"}}, false},
        {{{"CURSOR_API_ENDPOINT", ""}}, true},
        {{{"CURSOR_API_ENDPOINT", "https://api2.cursor.sh"}}, true},
        {{{"CURSOR_API_ENDPOINT", "https://api2.cursor.sh/"}}, false},
        {{{"CURSOR_API_ENDPOINT", "https://example.com"}}, false},
    };
    for (const auto& [environment, included] : cases)
        EXPECT_EQ(CursorInstallation::includedAuthentication(environment), included)
            << (environment.empty() ? "" : environment.begin()->second);
}

class CursorAccountTest : public ::testing::Test {
protected:
    // Must stay above installation, which is a reference obtained from it during construction.
    CursorHome home;
    const CursorInstallation& installation = home.installation();
};

TEST_F(CursorAccountTest, MatchesTheDesktopAndCommandLineSignIns) {
    // The team id appears once as the number 123 and once as text in quotation marks. Both have to
    // be reduced to 123 before they are compared, just as the two spellings of the address are
    // reduced to one digest.
    home.signIn("alice@example.com", 123, "\"123\"");
    const CursorAccount account = installation.account(about(" Alice@Example.COM\n"));
    EXPECT_EQ(account, (CursorAccount{"team:123:user:" + aliceDigest, aliceDigest, "123", "pro", "2026.01.09",
                                      "unknown", "auto"}));

    // A text team id, the app's version from its Info.plist, and no model.
    home.signIn("alice@example.com", "team-7", "team-7");
    // Without a readable version the first account had "unknown" as its desktop version. With this
    // file in place it must be taken from the plist.
    std::filesystem::create_directories(installation.app / "Contents");
    std::ofstream(installation.app / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>CFBundleShortVersionString</key><string>3.29.9</string></dict></plist>)";
    const CursorAccount other = installation.account(about("alice@example.com", std::nullopt));
    EXPECT_EQ(other.id, "team:team-7:user:" + aliceDigest);
    EXPECT_EQ(other.desktopVersion, "3.29.9");
    EXPECT_EQ(other.model, "unknown");
}

TEST_F(CursorAccountTest, RefusesAnUnusableOrDifferentIdentity) {
    const std::string unavailable = "Cursor CLI account identity is unavailable";
    const std::string different = "Cursor desktop and CLI must use the same selected account";
    // Two kinds of refusal are kept apart. The first four rows have a command line identity that
    // cannot be used: no team, an empty address, no subscription tier, or JSON that is not an
    // object. In the last two it is usable, but the desktop has another address or another team.
    struct Case {
        std::string about;
        Json teamID;
        std::string storedEmail;
        std::string storedTeam;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {about("alice@example.com"), nullptr, "alice@example.com", "123", unavailable},
        {about(""), 123, "alice@example.com", "123", unavailable},
        {Json{{"cliVersion", "1"}, {"userEmail", "alice@example.com"}}.dump(), 123, "alice@example.com",
         "123", unavailable},
        {"[1]", 123, "alice@example.com", "123", unavailable},
        {about("alice@example.com"), 123, "bob@example.com", "123", different},
        {about("alice@example.com"), 123, "alice@example.com", "124", different},
    };
    // Signs in again for each row, replacing what the row before it stored.
    for (const Case& example : cases) {
        home.signIn(example.storedEmail, example.teamID, example.storedTeam);
        EXPECT_EQ(continuationFailureOf([&] { installation.account(example.about); }), example.failure)
            << example.about;
    }
    // Starts again from a matching pair, so the missing desktop team is the only difference. An
    // absent value counts as a different account, not as a match.
    home.signIn("alice@example.com", 123, "123");
    home.item("adminSettings.cachedTeamId", std::nullopt);
    EXPECT_EQ(continuationFailureOf([&] { installation.account(about("alice@example.com")); }), different);
    // The desktop team is still missing, yet the failure changes to unavailable: an unusable
    // command line identity is reported ahead of a mismatch.
    home.cliConfig("{}");
    EXPECT_EQ(continuationFailureOf([&] { installation.account(about("alice@example.com")); }), unavailable);
}

TEST_F(CursorAccountTest, ReadsAnAboutOfUpTo65536Bytes) {
    home.signIn("alice@example.com", 123, "123");
    const std::string description = about("alice@example.com");
    // Trailing spaces are valid around JSON, so they change the size and not the content. The text
    // is exactly 65536 bytes long and still accepted; one more space makes it too long, and it is
    // refused although it would parse.
    const std::string padded = description + std::string(65536 - description.size(), ' ');
    EXPECT_EQ(installation.account(padded).teamID, "123");
    EXPECT_EQ(continuationFailureOf([&] { installation.account(padded + " "); }),
              "Cursor CLI account identity is unavailable");
}

TEST_F(CursorAccountTest, KnowsTheExecutablesOfItsHookCallers) {
    // The agent tool is reached through a link, as its installer leaves it.
    const std::filesystem::path versions = home.folder() / ".local/share/cursor-agent/versions/1";
    // Moves the agent into a version folder and leaves a link at its old place, so a caller may
    // appear under either location.
    std::filesystem::create_directories(versions);
    std::filesystem::rename(home.folder() / ".local/bin/agent", versions / "cursor-agent");
    std::filesystem::create_symlink(versions / "cursor-agent", home.folder() / ".local/bin/agent");
    const std::string app = installation.app.string();
    // For the command line, the link is resolved and the real agent's folder counts: node beside
    // the real file matches, node beside the link does not. For the desktop, the path must lie
    // inside the app, so the app folder itself fails, and so does a sibling that merely shares its
    // prefix. Parent steps are resolved first: resources/app/../../cursor becomes cursor directly
    // under the app. An absent or relative path never matches here, and neither does a path given
    // with the other surface.
    const std::vector<std::tuple<std::optional<std::string>, AgentExecutionSurface, bool>> cases = {
        {std::nullopt, AgentExecutionSurface::cli, false},
        {"bin/agent", AgentExecutionSurface::cli, false},
        {(home.folder() / ".local/bin/agent").string(), AgentExecutionSurface::cli, true},
        {(versions / "node").string(), AgentExecutionSurface::cli, true},
        {(home.folder() / ".local/bin/node").string(), AgentExecutionSurface::cli, false},
        {(versions / "cursor-agent").string(), AgentExecutionSurface::desktop, false},
        {app, AgentExecutionSurface::desktop, false},
        {app + "/", AgentExecutionSurface::desktop, false},
        {app + "/cursor", AgentExecutionSurface::desktop, true},
        {app + "/resources/app/../../cursor", AgentExecutionSurface::desktop, true},
        {app + "x/cursor", AgentExecutionSurface::desktop, false},
        {app + "/cursor", AgentExecutionSurface::cli, false},
    };
    for (const auto& [path, surface, matches] : cases)
        EXPECT_EQ(installation.matchesHookExecutable(path, surface), matches) << path.value_or("none");
}

} // namespace
} // namespace corvane::cursorAccountTests
