/*
 * Checks how an agent's identity becomes a key and which key texts are read back. An identity is
 * built either field by field, which stores what it is given, or through make, which normalises
 * the conversation id and the paths with the path function handed to it. key() then derives the
 * text from the current fields, and CursorTargetReference::parse decides whether such a text is a
 * Cursor key. Decoding JSON follows the first route and normalises nothing. The last tests cover
 * the provider, surface and capability values that the identities and their callers use.
 */
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane::agentTargetIdentityTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// One UUID in two spellings, so a test can tell whether a step changed the case or kept it.
constexpr const char* chat = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* lowerChat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// Fills the fields directly and not through make, so the account and data root reach key() exactly
// as passed. The workspace and executable are fixed because the key does not depend on them.
AgentTargetIdentity cursorIdentity(std::uint32_t owner, std::string account, std::string dataRoot) {
    return AgentTargetIdentity{AgentProvider::cursor,
                               AgentExecutionSurface::cli,
                               std::move(account),
                               lowerChat,
                               owner,
                               "/w",
                               std::move(dataRoot),
                               "/x"};
}

// The scope is the lower-case hex of the owner in decimal digits, a zero byte, the account, a zero
// byte and the data root. For 501, "a" and "/r" that is 353031, 00, 61, 00, 2f72. The zero bytes
// keep the parts apart, so even empty parts leave their separators: owner 0 alone gives 30 00 00.
TEST(AgentTargetIdentity, CursorKeyScopeIsTheHexOfOwnerAccountAndDataRoot) {
    const struct {
        std::uint32_t owner;
        std::string account;
        std::string dataRoot;
        std::string scope;
    } cases[] = {
        {501, "a", "/r", "3530310061002f72"}, {5, "a", "/", "350061002f"}, {0, "", "", "300000"},
        {7, "é", "/r", "3700c3a9002f72"},     // UTF-8 bytes of the account id
        {7, "a:b", "/r", "3700613a62002f72"}, // nothing is escaped
    };
    for (const auto& c : cases) {
        const AgentTargetIdentity identity = cursorIdentity(c.owner, c.account, c.dataRoot);
        EXPECT_EQ(identity.key(), "cursor:cli:" + c.scope + ":" + lowerChat) << c.account;
    }
    // The key is worked out from the fields at each call, so changing the surface afterwards
    // changes the key while the scope stays the same.
    AgentTargetIdentity desktop = cursorIdentity(501, "a", "/r");
    desktop.surface = AgentExecutionSurface::desktop;
    EXPECT_EQ(desktop.key(), std::string("cursor:desktop:3530310061002f72:") + lowerChat);
}

// Two identities can share a key and still be unequal, so key equality must not stand in for
// comparing whole identities.
TEST(AgentTargetIdentity, WorkspaceAndExecutableStayOutOfTheKey) {
    AgentTargetIdentity other = cursorIdentity(501, "a", "/r");
    other.workspace = "/elsewhere";
    other.executable = "/other/agent";
    EXPECT_EQ(other.key(), cursorIdentity(501, "a", "/r").key());
    EXPECT_NE(other, cursorIdentity(501, "a", "/r"));
}

// Account ids keep their case because it is part of the scope bytes, while the conversation id is
// lower-cased so that both spellings of a UUID give one key.
TEST(AgentTargetIdentity, MakeLowercasesTheConversationAndKeepsTheAccountCase) {
    const auto cursor =
        AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, "Acct-A", chat, 501,
                                  "/w/./p/", "/r", "x/agent", platform::canonicalPath);
    EXPECT_EQ(cursor.conversationID, lowerChat);
    EXPECT_EQ(cursor.accountID, "Acct-A");
    EXPECT_EQ(cursor.workspace, "/w/p");
    EXPECT_EQ(cursor.executable, "x/agent");
    EXPECT_TRUE(cursor.key().ends_with(std::string(":") + lowerChat));

    // A Codex key is the bare conversation id, with no prefix or scope. Lower-casing reaches
    // beyond ASCII, as À becomes à, and an empty workspace stays empty.
    const auto codex = AgentTargetIdentity::make(AgentProvider::codex, AgentExecutionSurface::desktop, "acct",
                                                 "ÀB-1", 501, "", "/h", "/c", platform::canonicalPath);
    EXPECT_EQ(codex.key(), "àb-1");
    EXPECT_EQ(codex.workspace, "");
}

// Prefix, surface and scope are matched in exact case, but the conversation UUID may be in either
// case. The scope needs an even, non-zero number of lower-case hex digits, since two digits make
// one byte, and at most 2048 of them.
TEST(AgentTargetIdentity, IsCursorKeyAcceptsOnlyWellFormedKeys) {
    const std::string scope = "3530310061002f72";
    const struct {
        std::string name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"command-line key", "cursor:cli:" + scope + ":" + lowerChat, true},
        {"desktop key", "cursor:desktop:" + scope + ":" + lowerChat, true},
        {"upper-case conversation id", "cursor:cli:" + scope + ":" + chat, true},
        {"scope of 2048 digits", "cursor:cli:" + std::string(2048, 'a') + ":" + lowerChat, true},
        {"prefix in another case", "Cursor:cli:" + scope + ":" + lowerChat, false},
        {"unknown surface", "cursor:CLI:" + scope + ":" + lowerChat, false},
        {"empty scope", "cursor:cli::" + std::string(lowerChat), false},
        {"scope of odd length", "cursor:cli:353:" + std::string(lowerChat), false},
        {"upper-case hexadecimal digit", "cursor:cli:3530310061002F72:" + std::string(lowerChat), false},
        {"scope of 2050 digits", "cursor:cli:" + std::string(2050, 'a') + ":" + lowerChat, false},
        {"line break in the scope", "cursor:cli:35\r\n30:" + std::string(lowerChat), false},
        {"trailing colon", "cursor:cli:" + scope + ":" + lowerChat + ":", false},
        {"conversation that is no UUID", "cursor:cli:" + scope + ":chat-1", false},
        {"conversation containing a colon", "cursor:cli:" + scope + ":6f9619ff:8b86-d011-b42d-00c04fc964ff",
         false},
        {"Codex conversation id", lowerChat, false},
        {"empty text", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorTargetReference::parse(c.text).has_value(), c.accepted) << c.name;
}

TEST(AgentTargetIdentity, AKeyOverALongBindingIsNotACursorKey) {
    // 1025 bytes of owner, separators, account and data root give a scope of 2050 digits.
    const std::string account(1025 - 3 - 2 - 2, 'a');
    const AgentTargetIdentity identity = cursorIdentity(501, account, "/r");
    EXPECT_FALSE(CursorTargetReference::parse(identity.key()).has_value());
    // One account byte fewer leaves 1024 bytes, which is 2048 digits and exactly the longest scope
    // accepted.
    EXPECT_TRUE(CursorTargetReference::parse(cursorIdentity(501, account.substr(1), "/r").key()).has_value());
}

// Only paths that start with a slash are rewritten. A relative path, a path starting with a tilde
// and an empty one come back unchanged, so they never pick up the process's working directory or
// home.
TEST(AgentTargetIdentity, MakeStandardisesAbsolutePathsAndResolvesLinks) {
    testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    const std::string root = folder.path().string();
    const auto made = [](std::string_view workspace, std::string_view dataRoot, std::string_view executable) {
        return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, "a", chat, 501,
                                         workspace, dataRoot, executable, platform::canonicalPath);
    };

    const auto relative = made("relative/./path/..", "~/work", "");
    EXPECT_EQ(relative.workspace, "relative/./path/..");
    EXPECT_EQ(relative.dataRoot, "~/work");
    EXPECT_EQ(relative.executable, "");
    // Parts that do not exist are no error: links are resolved as far as the path exists and the
    // rest is tidied as text, so link/missing/ becomes real/missing.
    const auto linked = made("/corvane-missing/./b/../c/", root + "/link/missing/", root + "/link/./agent");
    EXPECT_EQ(linked.workspace, "/corvane-missing/c");
    EXPECT_EQ(linked.dataRoot, root + "/real/missing");
    EXPECT_EQ(linked.executable, root + "/real/agent");
}

// Stored records must survive a read and a write byte for byte, so "AB-C" is not lower-cased and
// "/w/../x" is not shortened as make would do. The comparison of texts also fixes the order of the
// written keys.
TEST(AgentTargetIdentity, DecodingKeepsFieldsAsStored) {
    const std::string text = std::string(R"({"provider":"codex","surface":"desktop","accountID":"A",)") +
                             R"("conversationID":"AB-C","owner":501,"workspace":"/w/../x","dataRoot":"/h",)" +
                             R"("executable":"/c"})";
    const auto identity = decodeText<AgentTargetIdentity>(text);
    EXPECT_EQ(identity.key(), "AB-C");
    EXPECT_EQ(identity.workspace, "/w/../x");
    EXPECT_EQ(encodeText(identity), text);

    // Each text has one fault: a provider in the wrong case, a negative owner for an unsigned
    // field, and a missing executable. An empty string is a valid value, but an absent key is not.
    for (const char* bad : {R"({"provider":"Codex","surface":"desktop","accountID":"A","conversationID":"c",)"
                            R"("owner":501,"workspace":"","dataRoot":"","executable":""})",
                            R"({"provider":"codex","surface":"desktop","accountID":"A","conversationID":"c",)"
                            R"("owner":-1,"workspace":"","dataRoot":"","executable":""})",
                            R"({"provider":"codex","surface":"desktop","accountID":"A","conversationID":"c",)"
                            R"("owner":501,"workspace":"","dataRoot":""})"}) {
        EXPECT_THROW(decodeText<AgentTargetIdentity>(bad), DecodingError) << bad;
    }
}

// The first two entries are equal and must collapse into one, which needs the hash to agree with
// equality; the third differs only in its account.
TEST(AgentTargetIdentity, EqualIdentitiesHashAlike) {
    const std::unordered_set<AgentTargetIdentity> identities{
        cursorIdentity(501, "a", "/r"), cursorIdentity(501, "a", "/r"), cursorIdentity(501, "b", "/r")};
    EXPECT_EQ(identities.size(), 2u);
}

// Labels are for display and are not accepted as raw texts: "Cursor" is the label of a provider,
// yet reading it as one gives no value.
TEST(AgentVocabulary, RawTextsAndLabels) {
    EXPECT_EQ(label(AgentProvider::cursor), "Cursor");
    EXPECT_EQ(label(AgentExecutionSurface::desktop), "Local desktop");
    EXPECT_EQ(label(AgentExecutionSurface::cli), "Managed CLI");
    EXPECT_EQ(enumFromText<AgentExecutionSurface>("cli"), AgentExecutionSurface::cli);
    EXPECT_FALSE(enumFromText<AgentProvider>("Cursor"));
    EXPECT_THROW(decodeText<AgentExecutionSurface>(R"("terminal")"), DecodingError);
}

// An unset qualified flag means false, so giving only a reason can never grant a capability. When
// reading, the reason is required even if the flag is true, and the order of keys does not matter.
TEST(AgentCapability, AReasonAloneIsARefusal) {
    const AgentCapability refused{.reason = "Native delivery needs qualification"};
    EXPECT_FALSE(refused.qualified);
    EXPECT_EQ(encodeText(refused), R"({"qualified":false,"reason":"Native delivery needs qualification"})");
    EXPECT_EQ(decodeText<AgentCapability>(R"({"reason":"Ready","qualified":true})"),
              (AgentCapability{true, "Ready"}));
    EXPECT_THROW(decodeText<AgentCapability>(R"({"qualified":true})"), DecodingError);
}

} // namespace
} // namespace corvane::agentTargetIdentityTests
