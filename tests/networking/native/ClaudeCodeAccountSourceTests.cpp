// The Claude Code account source against the fake tool (tests/fakes/claude.cpp), which logs the
// status command's arguments and prints the status the test wrote, with a real account file in a
// temporary home folder.
#include "domain/core/Refusal.hpp"
#include "networking/native/ClaudeCodeAccountSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace corvane::claudeCodeAccountSourceTests {
namespace {

// Both ids are in upper case, and the tests compare them as exact text, so a reader that changed
// the case would fail.
const std::string accountUuid = "4F1C0D2E-7A6B-4C3D-9E8F-0A1B2C3D4E5F";
const std::string organizationUuid = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";

// Gives each test its own home folder and its own copy of the fake tool. The members are
// initialised in the order they are declared, so folder must stay ahead of home and tools, and
// home ahead of configuration.
class ClaudeCodeAccountSourceTest : public ::testing::Test {
public:
    testing::TemporaryDirectory folder;
    // The status names the configuration folder as text derived from home, and dataRoot is
    // compared with that same text, so both start from one canonical spelling.
    const std::filesystem::path home = platform::canonicalPath((folder / "home").string());
    const std::filesystem::path tools = folder / "tools";
    const std::string configuration = (home / ".claude").string();

    ClaudeCodeAccountSourceTest() {
        std::filesystem::create_directories(home / ".claude");
        std::filesystem::create_directories(tools);
        // The status file and the log are kept beside this copy, so tests running at the same time
        // do not share them.
        std::filesystem::copy_file(testing::builtProgram("fake-claude"), tools / "claude");
    }

    // The baseline that read() accepts. A case changes one thing in it, so that a refusal can be
    // traced to that change.
    nlohmann::json status() const {
        return {{"loggedIn", true},
                {"apiProvider", "firstParty"},
                {"authMethod", "oauth_token"},
                {"configDirectory", configuration}};
    }

    // The stream is a temporary: it is flushed and closed at the end of the statement, before a
    // read can start the tool. Writing again replaces the earlier status.
    void writeStatus(const nlohmann::json& answer) const {
        std::ofstream(tools / "claude-status.json") << answer.dump();
    }

    // The account file, padded with spaces to `size` bytes when given.
    void writeAccountFile(const std::string& account, std::optional<std::size_t> size = std::nullopt) const {
        std::string bytes =
            nlohmann::json{
                {"oauthAccount", {{"accountUuid", account}, {"organizationUuid", organizationUuid}}}}
                .dump();
        // Spaces after a JSON value are still valid JSON, so padding changes only the file's size.
        // A size below the length of the text would cut the JSON short.
        if (size)
            bytes.resize(*size, ' ');
        std::ofstream(home / ".claude.json", std::ios::binary) << bytes;
    }

    // The variables go in as a map, so a case can set them without changing the test process's own
    // environment.
    ClaudeCodeAccountSource source(std::map<std::string, std::string> environment) const {
        return ClaudeCodeAccountSource(tools / "claude", home, std::move(environment));
    }

    // The refusal text of a read, "" when it succeeded.
    std::string refusal(const ClaudeCodeAccountSource& reader) const {
        // Only a Refusal becomes text. Another exception leaves this helper and fails the test.
        try {
            reader.read();
            return "";
        } catch (const Refusal& failure) {
            return failure.what();
        }
    }

    std::vector<nlohmann::json> statusLog() const {
        // One line stands for one run of the tool. With no log file the loop never starts and the
        // result is empty, meaning that the tool was not run.
        std::ifstream log(tools / "claude-status-log.jsonl");
        std::vector<nlohmann::json> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
};

TEST_F(ClaudeCodeAccountSourceTest, ASignedInSubscriptionBecomesAnUnclassifiedCommandLineAccount) {
    writeStatus(status());
    writeAccountFile(accountUuid);
    // A variable that is set but empty does not count as an alternate context: this read succeeds,
    // while the next test has a non-empty token refused.
    const ClaudeCodeAccountSource reader = source({{"ANTHROPIC_API_KEY", ""}, {"PATH", "/usr/bin"}});
    const AccountContext first = reader.read();
    const AccountContext second = reader.read();

    // Two reads leave two identical entries, so the second read asks the tool again instead of
    // reusing the first answer. The inner braces make a JSON array of three strings.
    EXPECT_EQ(statusLog(), (std::vector<nlohmann::json>(2, nlohmann::json{"auth", "status", "--json"})));
    EXPECT_EQ(first.name, "Claude Code · verify plan");
    EXPECT_EQ(first.product, AgentProduct::claudeCode);
    EXPECT_EQ(first.scope, AccountScope::unclassified);
    EXPECT_EQ(first.nativeAccountID, accountUuid);
    EXPECT_EQ(first.organizationID, organizationUuid);
    EXPECT_EQ(first.billingScope, accountUuid + ":" + organizationUuid);
    EXPECT_EQ(first.dataRoot, configuration);
    EXPECT_EQ(first.executable, (tools / "claude").string());
    EXPECT_EQ(first.owner, ::getuid());
    EXPECT_EQ(first.surfaces, std::vector{AgentExecutionSurface::cli});
    EXPECT_EQ(first.issue, "Plan classification, included allowance and native execution need qualification");
    EXPECT_NE(first.id, second.id);
    // With the id copied over, one comparison covers the remaining fields, including those not
    // checked by name above.
    AccountContext same = second;
    same.id = first.id;
    EXPECT_EQ(same, first) << "reads differ only in their id";
}

// Each case starts from a state that would be read and disturbs the environment, the status or the
// account file. The expected text tells which of the three checks refused it.
TEST_F(ClaudeCodeAccountSourceTest, OnlyAProvenFirstPartySignInInTheDefaultFolderIsRead) {
    constexpr std::string_view otherContext =
        "Claude uses an alternate billing or profile context; verify it separately";
    constexpr std::string_view signIn = "A native Claude subscription sign-in could not be verified";
    constexpr std::string_view identity = "Claude account and organization identity are unavailable";
    std::filesystem::create_directory_symlink(home / ".claude", folder / "linked-claude");

    // An empty function leaves that part as it was, and an empty expected text means that the read
    // succeeds. The size cases sit on both sides of the bound: 8'388'608 bytes (8 MiB) are read,
    // one byte more is refused.
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::function<void(nlohmann::json&)> changeStatus;
        std::function<void()> changeFiles;
        std::string_view expected;
    } cases[] = {
        {"the folder through a link",
         {{"CLAUDE_CONFIG_DIR", (folder / "linked-claude").string()}},
         {},
         {},
         ""},
        {"the folder written with a tilde", {{"CLAUDE_CONFIG_DIR", "~/.claude"}}, {}, {}, otherContext},
        {"another folder", {{"CLAUDE_CONFIG_DIR", (folder / "other").string()}}, {}, {}, otherContext},
        {"a token", {{"ANTHROPIC_AUTH_TOKEN", "token"}}, {}, {}, otherContext},
        {"Bedrock", {{"CLAUDE_CODE_USE_BEDROCK", "1"}}, {}, {}, otherContext},
        {"signed in as text", {}, [](nlohmann::json& answer) { answer["loggedIn"] = "true"; }, {}, signIn},
        {"another provider",
         {},
         [](nlohmann::json& answer) { answer["apiProvider"] = "bedrock"; },
         {},
         signIn},
        {"an API key", {}, [](nlohmann::json& answer) { answer["authMethod"] = "api_key"; }, {}, signIn},
        {"no folder", {}, [](nlohmann::json& answer) { answer.erase("configDirectory"); }, {}, signIn},
        {"not an object", {}, [](nlohmann::json& answer) { answer = nlohmann::json::array(); }, {}, signIn},
        {"an account file of the limit", {}, {}, [&] { writeAccountFile(accountUuid, 8'388'608); }, ""},
        {"an account file over the limit",
         {},
         {},
         [&] { writeAccountFile(accountUuid, 8'388'609); },
         identity},
        {"an account file that is a link",
         {},
         {},
         [&] {
             // The loop has just written a valid file here. Moving it and linking to it keeps the
             // content good, so the link alone causes the refusal.
             std::filesystem::rename(home / ".claude.json", home / "real.json");
             std::filesystem::create_symlink(home / "real.json", home / ".claude.json");
         },
         identity},
        {"an account id that is no UUID", {}, {}, [&] { writeAccountFile("account-1"); }, identity},
    };
    for (const auto& sourceCase : cases) {
        nlohmann::json answer = status();
        if (sourceCase.changeStatus)
            sourceCase.changeStatus(answer);
        writeStatus(answer);
        // The file is removed rather than overwritten: writing through a link left by an earlier
        // case would change its target and keep the link. Removing a missing file is no error.
        std::filesystem::remove(home / ".claude.json");
        std::filesystem::remove(home / "real.json");
        writeAccountFile(accountUuid);
        if (sourceCase.changeFiles)
            sourceCase.changeFiles();
        EXPECT_EQ(refusal(source(sourceCase.environment)), sourceCase.expected) << sourceCase.name;
    }
}

// The account id is in lower case and the organization id in upper case, so the billing scope must
// carry both spellings unchanged.
TEST_F(ClaudeCodeAccountSourceTest, UuidTextsAreKeptAsRead) {
    writeStatus(status());
    const std::string lower = "4f1c0d2e-7a6b-4c3d-9e8f-0a1b2c3d4e5f";
    writeAccountFile(lower);
    const AccountContext account = source({}).read();
    EXPECT_EQ(account.nativeAccountID, lower);
    EXPECT_EQ(account.billingScope, lower + ":" + organizationUuid);
}

} // namespace
} // namespace corvane::claudeCodeAccountSourceTests
