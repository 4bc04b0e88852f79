#include "domain/agent/ChatDesignation.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::chatDesignationTests {
namespace {

enum class Reading { key, name, noKey };

struct Case {
    std::string text;
    Reading reading;
};

const std::string account = "0A0A0A0A-0000-4000-8000-0000000000A1";
const std::string conversation = "019A0000-0000-7000-8000-00000000000A";

TEST(ChatDesignation, ACommandsChatTextReadsAsKeyOrNameAndWritesBackItsExactBytes) {
    const Case cases[] = {
        {conversation, Reading::key},
        {"codex-context:" + account + ":" + conversation, Reading::key},
        {"cursor:desktop:abcd:" + conversation, Reading::key},
        {"agent:claudeCode:cli:" + account + ":" + conversation, Reading::key},
        // Any other text names a conversation by its name, kept as given: not trimmed, not
        // lower-cased, not normalised.
        {"Release notes", Reading::name},
        {" " + conversation + "\n", Reading::name},
        {"Cafe\u0301", Reading::name},
        // A text that claims another form's prefix, or is empty, is no key and no name.
        {"agent:claudeCode:cli", Reading::noKey},
        {"CURSOR:desktop:abcd:" + conversation, Reading::noKey},
        {"", Reading::noKey},
    };
    for (const Case& c : cases) {
        const std::string encoded = json::encodeText(c.text);
        const auto designation = json::decodeText<ChatDesignation>(encoded);
        EXPECT_EQ(designation.name(), c.text);
        EXPECT_EQ(json::encodeText(designation), encoded);
        EXPECT_EQ(designation.reference().has_value(), c.reading != Reading::noKey) << encoded;
        if (designation.reference()) {
            EXPECT_EQ(designation.reference()->key(), c.text);
            EXPECT_EQ(designation.reference()->isWellFormed(), c.reading == Reading::key) << encoded;
        }
        // Stored records read any text as a conversation of that text, so a command can name one.
        EXPECT_EQ(designation.storedThread().key(), c.text);
        EXPECT_EQ(designation, ChatDesignation(c.text));
    }
    EXPECT_EQ(ChatDesignation(" " + conversation + "\n").trimmed().reference()->codexConversationID(),
              Uuid::parse(conversation));
}

} // namespace
} // namespace corvane::chatDesignationTests
