// The desktop conversation readers over a state database and workspace records written as Cursor
// writes them: the selected conversation, the bounded inventory, target verification and drafts.
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::cursorDesktopConversationsTests {
namespace {

using Json = nlohmann::json;
using testing::continuationFailureOf;
using testing::CursorHome;
using testing::localConversation;

// Has letters, so differences in case can show; the ids from uuid() consist of digits.
constexpr std::string_view conversation = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

// The index fills the last group as 12 digits: uuid(500) ends in 000000000500. Different indexes
// give the distinct ids that the inventory requires.
std::string uuid(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

class CursorDesktopConversationsTest : public ::testing::Test {
protected:
    // Sets up what a target is compared with: a signed-in account and a workspace record naming an
    // existing folder. The team goes into the state database as text with its quotes and into the
    // agent tool's file as a number, while target() uses the bare digits.
    CursorDesktopConversationsTest() {
        std::filesystem::create_directories(project);
        home.signIn("alice@example.com", 123, "\"123\"");
        home.workspace("ws1", "file://" + project.string());
    }

    // The target the desktop app's conversation names, as the backend would have stored it.
    AgentTargetIdentity target(std::string_view id = conversation) const {
        // The owner is the user running the tests, since verification refuses another one. Tests
        // take this matching target and change one field of the copy.
        return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::desktop,
                                         home.accountID("alice@example.com", "123"), id, ::getuid(),
                                         project.string(), home.installation().dataRoot().string(),
                                         home.installation().app.string(),
                                         [](std::string_view path) { return platform::canonicalPath(path); });
    }

    // Declared first because the two members below depend on it: installation refers to an object
    // inside home, and project is built from its folder.
    CursorHome home;
    const CursorInstallation& installation = home.installation();
    std::filesystem::path project = home.folder() / "projects/my-project";
};

TEST_F(CursorDesktopConversationsTest, TheSelectedConversationIsReadAsStored) {
    EXPECT_EQ(installation.selectedDesktopConversation(), std::nullopt);
    // The value is stored as a quoted JSON string. The reader returns the text without the quotes
    // and leaves its upper case as it is.
    home.item("cursor/glass.selectedAgent", "\"" + std::string(conversation) + "\"");
    EXPECT_EQ(installation.selectedDesktopConversation(), conversation);
}

TEST_F(CursorDesktopConversationsTest, AStoredTargetVerifiesOnlyWhileEverythingStillMatches) {
    home.composer(localConversation(std::string(conversation), "ws1"));
    // A conversation id differing only in case verifies; the stored one is upper case.
    EXPECT_TRUE(installation.verifyDesktopTarget(target()));
    // The target has just verified, so the answer here comes from the missing draft mark.
    EXPECT_FALSE(installation.isDesktopDraft(target()));

    // Each wrong target differs from the good one in a single field, so a target that verifies by
    // mistake points to the comparison that was lost. The last one in the list names a
    // conversation with no row.
    AgentTargetIdentity otherOwner = target();
    otherOwner.owner += 1;
    AgentTargetIdentity otherWorkspace = target();
    otherWorkspace.workspace = home.folder().path().string();
    AgentTargetIdentity otherRoot = target();
    otherRoot.dataRoot = (home.folder() / "elsewhere").string();
    AgentTargetIdentity otherAccount = target();
    otherAccount.accountID = home.accountID("alice@example.com", "124");
    for (const AgentTargetIdentity& wrong :
         {otherOwner, otherWorkspace, otherRoot, otherAccount, target(uuid(1))})
        EXPECT_FALSE(installation.verifyDesktopTarget(wrong)) << json::encodeText(wrong);

    // The team is compared as the desktop app stores it: the account reader's quote stripping
    // does not apply.
    home.item("adminSettings.cachedTeamId", "\"123");
    // The stored team now has an opening quote and no closing one, which does not match team 123.
    EXPECT_FALSE(installation.verifyDesktopTarget(target()));
    home.item("adminSettings.cachedTeamId", "123");
    // Stores NULL in place of the address. The row is replaced, not added, because keys in this
    // table are unique.
    home.item("cursorAuth/cachedEmail", std::nullopt);
    EXPECT_FALSE(installation.verifyDesktopTarget(target()));
}

TEST_F(CursorDesktopConversationsTest, OnlyLocalUnarchivedConversationsWithAFolderVerify) {
    // One row per reason to refuse, numbered so that the index printed on failure names the case:
    // cloud, a workspace without a record, no workspace at all, archived, sub-agent, and again a
    // workspace without a record.
    Json cloud = localConversation(uuid(1), "ws1");
    cloud["agentLocation"]["type"] = "cloud";
    home.composer(cloud);
    home.composer(localConversation(uuid(2), "empty-window"));
    home.composer(localConversation(uuid(3), std::nullopt));
    home.composer(localConversation(uuid(4), "ws1"), "1");
    home.composer(localConversation(uuid(5), "ws1"), std::nullopt, "1");
    home.composer(localConversation(uuid(6), "missing"));
    for (int index = 1; index <= 6; ++index)
        EXPECT_FALSE(installation.verifyDesktopTarget(target(uuid(index)))) << index;
    // The archived one is still part of the inventory; the sub-agent is not.
    EXPECT_EQ(installation.desktopConversationIDs(),
              (std::set<std::string>{uuid(1), uuid(2), uuid(3), uuid(4), uuid(6)}));
}

TEST_F(CursorDesktopConversationsTest, AWorkspaceFolderIsComparedWithItsLinksResolved) {
    const std::filesystem::path link = home.folder() / "link to project";
    std::filesystem::create_directory_symlink(project, link);
    // The URL is percent-encoded: "link%20to%20project" decodes to "link to project", and
    // following that link gives the project folder named by the target.
    home.workspace("ws2", "file://" + (home.folder() / "link%20to%20project").string());
    home.composer(localConversation(std::string(conversation), "ws2"));
    EXPECT_TRUE(installation.verifyDesktopTarget(target()));
    // Unusable workspace records name no folder.
    for (const std::string folder : {"vscode-remote://ssh/x", "not a url", ""}) {
        // Overwrites the same workspace.json while the conversation row stays as it was, so the
        // record alone decides the outcome.
        home.workspace("ws2", folder);
        EXPECT_FALSE(installation.verifyDesktopTarget(target())) << folder;
    }
    // The folder in this record is good, but 65535 characters of padding plus the rest push the
    // file past 65536 bytes, and a record of that size is not used. The temporary stream closes at
    // the end of the statement, so the file is complete before it is read.
    std::ofstream(home.installation().userData / "workspaceStorage/ws2/workspace.json")
        << Json{{"folder", "file://" + project.string()}, {"pad", std::string(65535, ' ')}}.dump();
    EXPECT_FALSE(installation.verifyDesktopTarget(target()));
}

TEST_F(CursorDesktopConversationsTest, ADraftIsAVerifiedConversationStillMarkedAsDraft) {
    // A draft verifies like other conversations here, although the listing of sessions leaves
    // drafts out.
    Json draft = localConversation(std::string(conversation), "ws1");
    draft["isDraft"] = true;
    home.composer(draft);
    EXPECT_TRUE(installation.isDesktopDraft(target()));
    // The draft mark alone is not enough: with another owner the target does not verify, and the
    // answer is false.
    AgentTargetIdentity otherOwner = target();
    otherOwner.owner += 1;
    EXPECT_FALSE(installation.isDesktopDraft(otherOwner));
}

TEST_F(CursorDesktopConversationsTest, TheInventoryIsCompleteOnlyUpTo500UsableDistinctIds) {
    // No rows give an empty set, not a failure.
    EXPECT_TRUE(installation.desktopConversationIDs().empty());
    std::vector<Json> records;
    for (int index = 0; index < 500; ++index)
        records.push_back(localConversation(uuid(index), "ws1"));
    home.composers(records);
    EXPECT_EQ(installation.desktopConversationIDs().size(), 500u);
    // Row 501 makes the call fail. The inventory is not cut to 500, since a caller could not tell
    // a shortened set from a complete one.
    home.composer(localConversation(uuid(500), "ws1"));
    EXPECT_EQ(continuationFailureOf([&] { installation.desktopConversationIDs(); }),
              "Cursor creation needs a complete bounded conversation inventory");
}

TEST_F(CursorDesktopConversationsTest, AnUnusableOrRepeatedIdSpoilsTheInventory) {
    // Each record is bad in its own way: one character over the length limit, a control character,
    // an invisible joiner, a value that is not a string, or no object at all. "ABC" is usable by
    // itself but equals the stored "abc" once case is ignored.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"composerId", std::string(257, 'a')}}, "Cursor conversation inventory is incomplete"},
        {Json{{"composerId", "a\tb"}}, "Cursor conversation inventory is incomplete"},
        {Json{{"composerId", "a\u200db"}}, "Cursor conversation inventory is incomplete"},
        {Json{{"composerId", ""}}, "Cursor conversation inventory is incomplete"},
        {Json{{"composerId", 7}}, "Cursor conversation inventory is incomplete"},
        {Json::array(), "Cursor conversation inventory is incomplete"},
        {Json{{"composerId", "ABC"}}, "Cursor conversation inventory has duplicate identities"},
    };
    for (const auto& [record, failure] : cases) {
        // A new home for each case, because a bad row left behind would make the following cases
        // fail as well.
        CursorHome fresh;
        fresh.composer(Json{{"composerId", "abc"}});
        // 256 characters is the longest id accepted, next to the 257 that the first case refuses.
        // The two rows added here are valid, so the failure comes from the record under test.
        fresh.composer(Json{{"composerId", std::string(256, 'b')}});
        fresh.composer(record);
        EXPECT_EQ(continuationFailureOf([&] { fresh.installation().desktopConversationIDs(); }), failure)
            << record.dump();
    }
}

TEST_F(CursorDesktopConversationsTest, MalformedRecordsFailTheReadersThatReachThem) {
    // The broken row goes in first and a good one follows. Both readers throw the decoding error
    // instead of skipping to the row they could use.
    home.composerText("{not json");
    home.composer(localConversation(std::string(conversation), "ws1"));
    EXPECT_THROW(installation.desktopConversationIDs(), json::DecodingError);
    EXPECT_THROW(installation.verifyDesktopTarget(target()), json::DecodingError);
}

} // namespace
} // namespace corvane::cursorDesktopConversationsTests
