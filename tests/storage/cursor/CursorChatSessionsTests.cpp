// The account's Cursor chats as work states: desktop conversations from the state database and
// command-line chats from their folders and metadata stores.
#include "domain/core/Refusal.hpp"
#include "domain/json/JsonError.hpp"
#include "storage/cursor/CursorInstallation.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <gtest/gtest.h>

namespace corvane::cursorChatSessionsTests {
namespace {

using Json = nlohmann::json;
using testing::CursorHome;
using testing::hexMetadata;
using testing::localConversation;

constexpr std::uint32_t owner = 501;

// Pads the index to the 12 digits of the last group, so uuid(7) ends in 000000000007. The fixed
// prefix is 24 characters, which with 12 digits and the terminator fills the 37 bytes exactly.
std::string uuid(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

class CursorChatSessionsTest : public ::testing::Test {
protected:
    // The body runs after the members below are initialised, so home and project are ready here.
    // Conversations that name "ws1" resolve to this folder.
    CursorChatSessionsTest() {
        std::filesystem::create_directories(project);
        home.workspace("ws1", "file://" + project.string());
    }

    // Reads the fixture's own home. A test that builds a second CursorHome has to call that home's
    // installation directly.
    std::vector<CodexWorkState> sessions() const { return home.installation().sessions(account, owner); }

    // Must stay declared before project, whose initialiser calls home.folder().
    CursorHome home;
    // No test here signs the home in. The listing takes the account as an argument and puts its id
    // into each identity.
    CursorAccount account{.id = "team:123:user:abc"};
    std::filesystem::path project = home.folder() / "project";
};

TEST_F(CursorChatSessionsTest, DesktopConversationsCarryTheirIdentityNameAndWorkspace) {
    // A name of nothing but whitespace is passed over for the title, and the title is trimmed: " "
    // and " T " end up as "T".
    Json named = localConversation(uuid(1), "ws1");
    named["name"] = " ";
    named["title"] = " T ";
    home.composer(named, "1");
    // Neither name nor title has visible text and no workspace is given, so the fixed label, the
    // missing workspace and the issue text are expected together.
    Json untitled = localConversation(uuid(2), std::nullopt);
    untitled["name"] = "\n";
    untitled["title"] = "";
    home.composer(untitled, "0");

    // The checks below index the result, so they also hold the listing to the order in which the
    // rows were inserted.
    const auto states = sessions();
    ASSERT_EQ(states.size(), 2u);
    const CodexThreadState& first = states[0].thread;
    ASSERT_TRUE(first.identity);
    const AgentTargetIdentity& identity = *first.identity;
    EXPECT_EQ(identity.provider, AgentProvider::cursor);
    EXPECT_EQ(identity.surface, AgentExecutionSurface::desktop);
    EXPECT_EQ(identity.accountID, account.id);
    EXPECT_EQ(identity.conversationID, uuid(1));
    EXPECT_EQ(identity.owner, owner);
    EXPECT_EQ(identity.workspace, project.string());
    EXPECT_EQ(identity.dataRoot, home.installation().dataRoot().string());
    EXPECT_EQ(identity.executable, home.installation().app.string());
    EXPECT_EQ(first.id.key(), identity.key());
    EXPECT_EQ(first.name, "T");
    EXPECT_EQ(first.archived, true);
    EXPECT_TRUE(first.known);
    EXPECT_EQ(first.issue, std::nullopt);
    EXPECT_EQ(states[0].workspace, project.string());
    EXPECT_EQ(states[0].phase, CodexWorkState::Phase::unknown);

    const CodexThreadState& second = states[1].thread;
    EXPECT_EQ(second.name, "Untitled Cursor chat");
    EXPECT_EQ(second.archived, false);
    EXPECT_FALSE(second.known);
    EXPECT_EQ(second.issue, "Open this local chat in its actual workspace");
    EXPECT_EQ(states[1].workspace, std::nullopt);
}

// Each of the first five rows breaks one condition, so an id from 1 to 4 in the result shows which
// filter stopped working.
TEST_F(CursorChatSessionsTest, OnlyLocalSentConversationsWithUuidsAreListed) {
    Json draft = localConversation(uuid(1), "ws1");
    draft["isDraft"] = true;
    Json cloud = localConversation(uuid(2), "ws1");
    cloud["agentLocation"] = {{"type", "cloud"}};
    home.composer(draft);
    home.composer(cloud);
    home.composer(localConversation("not-a-uuid", "ws1"));
    // A record without an agentLocation does not count as local.
    home.composer(Json{{"composerId", uuid(3)}});
    home.composer(localConversation(uuid(4), "ws1"), std::nullopt, "1");
    // Three rows share one id and all three are listed, so this listing does not merge duplicates,
    // unlike the inventory of conversation ids, which refuses them. The INTEGER column turns "2"
    // into a number and keeps "true" as text; neither reads as archived, while "1" does in the
    // test above.
    for (const std::string archived : {"2", "true", ""})
        home.composer(localConversation(uuid(5), "ws1"), archived);
    const auto states = sessions();
    ASSERT_EQ(states.size(), 3u);
    for (const auto& state : states) {
        EXPECT_EQ(state.thread.identity->conversationID, uuid(5));
        EXPECT_EQ(state.thread.archived, false);
    }
}

TEST_F(CursorChatSessionsTest, CommandLineChatsAreNamedFromTheirOwnMetadata) {
    // Folder name and agentId are both upper case, while the chat is looked up below by its
    // lower-case form, so the identity carries the normalised id.
    const std::string upper = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    home.chat("group", upper, hexMetadata({{"agentId", upper}, {"name", "Refactor"}}));
    // The metadata names another chat than its folder does. It is treated as unrecognized, and the
    // folder's id is the one kept.
    home.chat("group", uuid(2), hexMetadata({{"agentId", uuid(3)}}));
    // Dropping the first character leaves an odd number of hexadecimal digits, which cannot be
    // paired into bytes.
    home.chat("group", uuid(4), hexMetadata({{"agentId", uuid(4)}}).substr(1));
    home.chat("group", uuid(5), "zz");
    home.chat("group", uuid(6), std::nullopt);
    std::filesystem::create_directories(home.folder() / ".cursor/chats/group/not-a-uuid");
    std::filesystem::create_directories(home.folder() / ".cursor/chats/group" / uuid(7)); // no store.db

    // Keyed by id so that the checks do not depend on the order in which folders are read. Seven
    // folders are made; the one without a UUID name and the one without a store are left out,
    // which gives 5.
    std::map<std::string, CodexThreadState> chats;
    for (const auto& state : sessions()) {
        EXPECT_EQ(state.phase, CodexWorkState::Phase::unknown);
        EXPECT_EQ(state.workspace, std::nullopt);
        chats[state.thread.identity->conversationID] = state.thread;
    }
    ASSERT_EQ(chats.size(), 5u);
    const CodexThreadState& recognised = chats.at("6f9619ff-8b86-d011-b42d-00cf4fc964ff");
    EXPECT_EQ(recognised.name, "Refactor");
    EXPECT_EQ(recognised.issue, "Cursor hooks must verify this chat's workspace and terminal ownership");
    EXPECT_FALSE(recognised.known);
    EXPECT_EQ(recognised.archived, std::nullopt);
    EXPECT_EQ(recognised.identity->surface, AgentExecutionSurface::cli);
    // An unknown workspace is an empty string in the identity but nullopt in the work state.
    EXPECT_EQ(recognised.identity->workspace, "");
    EXPECT_EQ(recognised.identity->executable, home.installation().cli().string());
    EXPECT_EQ(recognised.id.key(), recognised.identity->key());
    for (const int index : {2, 4, 5, 6}) {
        EXPECT_EQ(chats.at(uuid(index)).name, "Cursor CLI chat") << index;
        EXPECT_EQ(chats.at(uuid(index)).issue,
                  "Cursor metadata unavailable: Cursor chat metadata is unrecognized")
            << index;
    }
}

// The two limits are separate: 201 groups of one chat give 200, and 501 chats in one group give
// 500. Chats with an empty store still count towards them. Which chat is left out is not checked.
TEST_F(CursorChatSessionsTest, ChatFoldersAreReadOnlyWithinTheirBounds) {
    for (int group = 0; group < 201; ++group)
        home.emptyChat("group" + std::to_string(group), uuid(group));
    EXPECT_EQ(sessions().size(), 200u);

    // A second home keeps the chats of the first part out of this count.
    CursorHome crowded;
    for (int index = 0; index < 501; ++index)
        crowded.emptyChat("group", uuid(index));
    EXPECT_EQ(crowded.installation().sessions(account, owner).size(), 500u);
}

TEST_F(CursorChatSessionsTest, DesktopFailuresEndTheCallWhileChatFailuresStayWithTheChat) {
    home.composerText("{broken");
    EXPECT_THROW(sessions(), json::DecodingError);

    CursorHome withoutTable;
    // The temporary connection closes at the end of the statement, so the table is gone and no
    // lock remains when the reader opens the file.
    testing::TestDatabase(withoutTable.installation().database()).exec("DROP TABLE composerHeaders");
    try {
        withoutTable.installation().sessions(account, owner);
        ADD_FAILURE() << "no failure";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Cursor metadata query unavailable (1): no such table: composerHeaders");
    }

    CursorHome lockedChat;
    const auto chat = lockedChat.chat("group", uuid(1), hexMetadata({{"agentId", uuid(1)}}));
    // Has to live until sessions() has returned: its destructor closes the connection, which would
    // end the exclusive transaction and release the lock. The locked chat is still listed, with
    // the reason as its issue.
    const testing::TestDatabase writer(chat / "store.db");
    writer.exec("BEGIN EXCLUSIVE");
    const auto states = lockedChat.installation().sessions(account, owner);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].thread.issue, "Cursor metadata unavailable: Cursor session data is busy");
}

} // namespace
} // namespace corvane::cursorChatSessionsTests
