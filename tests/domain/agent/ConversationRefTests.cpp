#include "domain/agent/ConversationRef.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::conversationRefTests {
namespace {

enum class Kind { codex, scopedCodex, cursor, native };

Kind kindOf(const ConversationRef& reference) {
    if (reference.isScopedCodexConversation())
        return Kind::scopedCodex;
    if (reference.isCursorTarget())
        return Kind::cursor;
    if (reference.isNativeSession())
        return Kind::native;
    return Kind::codex;
}

const std::string account = "0A0A0A0A-0000-4000-8000-0000000000A1";
const std::string lowerAccount = "0a0a0a0a-0000-4000-8000-0000000000a1";
const std::string reservation = "0B0B0B0B-0000-4000-8000-0000000000B1";
const std::string lowerReservation = "0b0b0b0b-0000-4000-8000-0000000000b1";
const std::string conversation = "019A0000-0000-7000-8000-00000000000A";
const std::string lowerConversation = "019a0000-0000-7000-8000-00000000000a";

struct StoredForm {
    std::string key;
    Kind kind;
    bool wellFormed;
    std::string canonical;
};

// Every key form that journals, commands and hooks carry, in the spellings they arrive in.
const StoredForm storedForms[] = {
    {conversation, Kind::codex, true, lowerConversation},
    {lowerConversation, Kind::codex, true, lowerConversation},
    {"codex-context:" + account + ":" + conversation, Kind::scopedCodex, true,
     "codex-context:" + lowerAccount + ":" + lowerConversation},
    {"codex-context:" + lowerAccount + ":" + lowerConversation, Kind::scopedCodex, true,
     "codex-context:" + lowerAccount + ":" + lowerConversation},
    {"cursor:desktop:abcd:" + reservation, Kind::cursor, true, "cursor:desktop:abcd:" + lowerReservation},
    {"cursor:cli:3530310061:" + lowerReservation, Kind::cursor, true,
     "cursor:cli:3530310061:" + lowerReservation},
    // The product and surface names of a native reference keep their spelling; only its UUIDs are
    // lower-cased.
    {"agent:claudeCode:cli:" + account + ":" + reservation, Kind::native, true,
     "agent:claudeCode:cli:" + lowerAccount + ":" + lowerReservation},
    {"agent:chatGPTWork:desktop:" + lowerAccount + ":" + lowerReservation, Kind::native, true,
     "agent:chatGPTWork:desktop:" + lowerAccount + ":" + lowerReservation},
    // Another spelling of a form is no longer that form: it is a Codex conversation named by text,
    // and lower-casing it whole must not turn it into a native reference.
    {"AGENT:claudeCode:cli:" + account + ":" + reservation, Kind::codex, false,
     "agent:claudecode:cli:" + lowerAccount + ":" + lowerReservation},
    {"agent:claudecode:cli:" + lowerAccount + ":" + lowerReservation, Kind::codex, false,
     "agent:claudecode:cli:" + lowerAccount + ":" + lowerReservation},
    {"Codex-context:" + account + ":" + conversation, Kind::codex, false,
     "codex-context:" + lowerAccount + ":" + lowerConversation},
    {"cursor:CLI:abcd:" + reservation, Kind::codex, false, "cursor:cli:abcd:" + lowerReservation},
    {"cursor:cli:ABCD:" + reservation, Kind::codex, false, "cursor:cli:abcd:" + lowerReservation},
    {"Chat Name", Kind::codex, false, "chat name"},
    {"", Kind::codex, false, ""},
};

TEST(ConversationRef, EveryStoredFormReadsAsItsKindAndWritesBackItsExactBytes) {
    for (const StoredForm& form : storedForms) {
        const ConversationRef reference = ConversationRef::parse(form.key);
        EXPECT_EQ(reference.key(), form.key);
        EXPECT_EQ(kindOf(reference), form.kind) << form.key;
        EXPECT_EQ(reference.isWellFormed(), form.wellFormed) << form.key;
    }
}

TEST(ConversationRef, EachKeyHasOneCanonicalFormThatIsItsOwnCanonicalForm) {
    for (const StoredForm& form : storedForms) {
        const ConversationRef canonical = ConversationRef::parse(form.key).canonical();
        EXPECT_EQ(canonical.key(), form.canonical) << form.key;
        EXPECT_EQ(ConversationRef::parse(form.canonical).canonical().key(), form.canonical);
        EXPECT_EQ(kindOf(canonical), kindOf(ConversationRef::parse(form.canonical))) << form.key;
    }
    // Lower-casing a Codex text can reveal a Cursor key; the canonical reference is read again.
    EXPECT_TRUE(ConversationRef::parse("cursor:cli:ABCD:" + reservation).canonical().isCursorTarget());
}

TEST(ConversationRef, FormsCarryTheirParts) {
    const auto native =
        ConversationRef::parse("agent:claudeCode:cli:" + account + ":" + reservation).nativeSession();
    ASSERT_TRUE(native);
    EXPECT_EQ(*native, (NativeSessionReference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                               *Uuid::parse(account), *Uuid::parse(reservation)}));

    const auto scoped =
        ConversationRef::parse("codex-context:" + account + ":" + conversation).scopedCodexConversation();
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->accountID, *Uuid::parse(account));
    EXPECT_EQ(scoped->nativeID, lowerConversation);

    const auto cursor = ConversationRef::parse("cursor:desktop:abcd:" + reservation).cursorTarget();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->surface, AgentExecutionSurface::desktop);
    EXPECT_EQ(cursor->scope, "abcd");
    EXPECT_EQ(cursor->conversationID, reservation);

    const ConversationRef codex = ConversationRef::parse(conversation);
    EXPECT_FALSE(codex.nativeSession() || codex.scopedCodexConversation() || codex.cursorTarget());
}

} // namespace
} // namespace corvane::conversationRefTests
