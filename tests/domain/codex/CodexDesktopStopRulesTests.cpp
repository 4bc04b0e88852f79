/*
 * Checks how Codex history is read: which JSON items count as a client's user message, how text is
 * cut into records, and which command-line version is pinned. The message test starts from one
 * accepted item and changes one part at a time, so a wrong answer points to that part.
 */
#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/json/Json.hpp"

#include <gtest/gtest.h>

namespace corvane::codexDesktopStopRulesTests {
namespace {

using json::Json;

// The smallest entry that is accepted. Empty text and an empty element list are fine, but the
// "text_elements" key itself must be there.
Json textEntry() {
    return {{"type", "text"}, {"text", ""}, {"text_elements", Json::array()}};
}

TEST(CodexDesktopStopRules, AClientUserMessageHasIDsAndOneToThirtyTwoTextEntries) {
    const Json message = {
        {"type", "UserMessage"}, {"id", "u"}, {"client_id", "c"}, {"content", Json::array({textEntry()})}};
    // Works on a copy, so every row starts again from the same accepted message.
    const auto with = [&](const char* key, Json value) {
        Json changed = message;
        changed[key] = std::move(value);
        return changed;
    };
    const auto without = [&](const char* key) {
        Json changed = message;
        changed.erase(key);
        return changed;
    };
    Json imageEntry = textEntry();
    imageEntry["type"] = "image";
    Json noElements = textEntry();
    noElements.erase("text_elements");
    Json numberText = textEntry();
    numberText["text"] = 1;
    // In the image row the bad entry follows a good one, which shows that checking the first entry
    // alone is not enough. The last row wraps an accepted message in a list, and the list is
    // refused.
    const struct {
        const char* name;
        Json item;
        bool expected;
    } cases[] = {
        {"one-letter ids, one empty text entry", message, true},
        {"empty client id", with("client_id", ""), false},
        {"no client id", without("client_id"), false},
        {"empty id", with("id", ""), false},
        {"numeric id", with("id", 7), false},
        {"an image entry", with("content", Json::array({textEntry(), imageEntry})), false},
        {"an entry without text elements", with("content", Json::array({noElements})), false},
        {"an entry whose text is a number", with("content", Json::array({numberText})), false},
        {"no entries", with("content", Json::array()), false},
        {"content that is not a list", with("content", textEntry()), false},
        {"not an object", Json::array({message}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexDesktopStopRules::isClientUserMessage(c.item), c.expected) << c.name;

    // The limit is inclusive: the same list passes with 32 entries and fails once a 33rd is added.
    Json entries = Json::array();
    for (int n = 0; n < 32; ++n)
        entries.push_back(textEntry());
    EXPECT_TRUE(CodexDesktopStopRules::isClientUserMessage(with("content", entries)));
    entries.push_back(textEntry());
    EXPECT_FALSE(CodexDesktopStopRules::isClientUserMessage(with("content", entries)));
}

TEST(CodexDesktopStopRules, RecordsAreTheNonEmptyPiecesBetweenLineFeeds) {
    // Line feeds at the start, at the end and in a row yield no empty records, so this text gives
    // two.
    const RolloutLines records = CodexDesktopStopRules::records("\n{\"a\":1}\n\n\n{\"b\":2}\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "{\"a\":1}");
    EXPECT_EQ(records[1], "{\"b\":2}");
    EXPECT_TRUE(CodexDesktopStopRules::records("\n\n").empty());
}

// The pinned version must also pass the history check, so changing the constant or the accepted
// list alone can fail here.
TEST(CodexDesktopStopRules, TheSupportedCommandLineVersionIsTheOlderAcceptedOne) {
    EXPECT_EQ(CodexDesktopStopRules::supportedCLIVersion, "0.167.0-alpha.3.2");
    EXPECT_TRUE(
        CodexDesktopStopRules::supportsHistoryCLI(std::string(CodexDesktopStopRules::supportedCLIVersion)));
}

} // namespace
} // namespace corvane::codexDesktopStopRulesTests
