/*
 * Checks the stored form of the continuation settings and the rule that tells whether recovery is
 * on for a conversation. The required keys must all be present when decoding, while the Cursor
 * switch may be absent, which is kept apart from being off. Recovery is then looked up by the
 * shape of the conversation key, with one switch for Codex chats and another for Cursor chats.
 */
#include "domain/json/Codec.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::continuationConfigurationTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// The same identifier ends all four keys, so the prefix is what decides how a key is classified.
const std::string codexChat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string cursorChat = "cursor:cli:3530310061002f72:" + codexChat;
const std::string nativeSession =
    "agent:codex:cli:1b4e28ba-2fa1-11d2-883f-0016d3cca427:6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string malformedCursorChat = "cursor:cli:353:" + codexChat;

// Both the expected output for a fresh configuration and the starting document for the decoding
// tests. Its values are the defaults, apart from codexHome, which the tests supply.
constexpr const char* initial =
    R"({"enabled":false,"stopped":false,"paused":false,"retryMinutes":30,"executable":"",)"
    R"("codexHome":"/home/u/.codex","keepAwakeOnAC":false,"approvalsEnabled":false,"unattendedApprovals":false,)"
    R"("observeApprovals":true,"countdownSeconds":5})";

TEST(ContinuationConfiguration, TheFirstConfigurationEncodesElevenKeys) {
    const ContinuationConfiguration configuration{.codexHome = "/home/u/.codex"};
    EXPECT_EQ(encodeText(configuration), initial);
    EXPECT_EQ(decodeText<ContinuationConfiguration>(initial), configuration);
}

TEST(ContinuationConfiguration, EveryRequiredKeyMustBePresent) {
    for (const char* key :
         {"enabled", "stopped", "paused", "retryMinutes", "executable", "codexHome", "keepAwakeOnAC",
          "approvalsEnabled", "unattendedApprovals", "observeApprovals", "countdownSeconds"}) {
        auto document = json::parse(initial);
        document.erase(key);
        EXPECT_THROW(json::decode<ContinuationConfiguration>(document), DecodingError) << key;
    }
    auto document = json::parse(initial);
    // An explicit null reads the same as a missing key and leaves the switch unset.
    document["cursorRecoveryEnabled"] = nullptr;
    document["pauseUntil"] = 812.5;
    document["retryMinutes"] = 5000; // kept as written: the engine clamps it when it accepts it
    const auto decoded = json::decode<ContinuationConfiguration>(document);
    EXPECT_FALSE(decoded.cursorRecoveryEnabled);
    EXPECT_EQ(decoded.pauseUntil, Date{812.5});
    EXPECT_EQ(decoded.retryMinutes, 5000);
}

// A plain Codex chat follows "enabled" and a well-formed Cursor key follows its own switch, where
// unset counts as off. The native session stays off in each row, even with both switches on. A
// malformed Cursor key is not taken for a Cursor chat and follows "enabled": in the second row,
// with just the Cursor switch on, it gives false.
TEST(ContinuationConfiguration, RecoveryDependsOnTheKindOfConversation) {
    const struct {
        bool enabled;
        std::optional<bool> cursor;
        bool codex, cursorChat, native, malformed, any;
    } cases[] = {
        {true, std::nullopt, true, false, false, true, true},
        {false, true, false, true, false, false, true},
        {true, false, true, false, false, true, true},
        {true, true, true, true, false, true, true},
        {false, std::nullopt, false, false, false, false, false},
        {false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const ContinuationConfiguration configuration{
            .enabled = c.enabled, .codexHome = "/h", .cursorRecoveryEnabled = c.cursor};
        EXPECT_EQ(configuration.recoveryEnabled(codexChat), c.codex);
        EXPECT_EQ(configuration.recoveryEnabled(cursorChat), c.cursorChat);
        EXPECT_EQ(configuration.recoveryEnabled(nativeSession), c.native);
        EXPECT_EQ(configuration.recoveryEnabled(malformedCursorChat), c.malformed);
        // True as soon as one of the two switches is on, so it can hold while recovery is off for
        // a given chat.
        EXPECT_EQ(configuration.anyRecoveryEnabled(), c.any);
    }
}

// Unset and off give the same recovery answers, yet they must stay distinguishable in comparison
// and in the stored text, or saving would turn "not chosen" into "off".
TEST(ContinuationConfiguration, AnAbsentCursorSwitchDiffersFromOff) {
    const ContinuationConfiguration absent{.codexHome = "/h"};
    ContinuationConfiguration off = absent;
    off.cursorRecoveryEnabled = false;
    EXPECT_NE(absent, off);
    EXPECT_NE(encodeText(absent), encodeText(off));
}

} // namespace
} // namespace corvane::continuationConfigurationTests
