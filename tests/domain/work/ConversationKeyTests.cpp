/*
 * Checks that differently spelled conversation keys are brought to one stored form. Keys are
 * lower-cased, except that a recognized native reference keeps the capitals in its product and
 * surface names.
 */
#include "domain/work/ConversationKey.hpp"

#include <gtest/gtest.h>

namespace corvane::conversationKeyTests {
namespace {

TEST(ConversationKeyTest, EachKindOfKeyHasOneStoredForm) {
    const std::string account = "0A0A0A0A-0000-4000-8000-0000000000A1";
    const std::string reservation = "0B0B0B0B-0000-4000-8000-0000000000B1";
    // Accounts and reservations are given in upper case so that a part left unconverted shows. In
    // a native reference just the identifiers change: "claudeCode" survives after "agent:", but
    // becomes "claudecode" after "AGENT:", where the key is handled as ordinary text.
    const std::pair<std::string, std::string> cases[] = {
        {"019A0000-0000-7000-8000-00000000000A", "019a0000-0000-7000-8000-00000000000a"},
        {"codex-context:" + account + ":019A0000-0000-7000-8000-00000000000A",
         "codex-context:0a0a0a0a-0000-4000-8000-0000000000a1:019a0000-0000-7000-8000-00000000000a"},
        {"cursor:desktop:abcd:" + reservation, "cursor:desktop:abcd:0b0b0b0b-0000-4000-8000-0000000000b1"},
        // The product and surface names of a native reference keep their spelling.
        {"agent:claudeCode:cli:" + account + ":" + reservation,
         "agent:claudeCode:cli:0a0a0a0a-0000-4000-8000-0000000000a1:0b0b0b0b-0000-4000-8000-0000000000b1"},
        {"agent:chatGPTWork:desktop:" + account + ":" + reservation,
         "agent:chatGPTWork:desktop:0a0a0a0a-0000-4000-8000-0000000000a1:0b0b0b0b-0000-4000-8000-"
         "0000000000b1"},
        // A reference in another spelling is no reference: it is lower-cased like any other key.
        {"AGENT:claudeCode:cli:" + account + ":" + reservation,
         "agent:claudecode:cli:0a0a0a0a-0000-4000-8000-0000000000a1:0b0b0b0b-0000-4000-8000-0000000000b1"},
        {"Chat Name", "chat name"},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(canonicalConversationKey(given), stored) << given;
        // A stored form must map to itself; otherwise a key read back and converted again would no
        // longer match its own entry.
        EXPECT_EQ(canonicalConversationKey(stored), stored) << stored;
    }
}

} // namespace
} // namespace corvane::conversationKeyTests
