#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // Text that names a conversation in none of the other forms is a Codex conversation named by
    // text, which an owner's command reads as a conversation's name.
    {"Chat Name", Kind::codex, false, "chat name"},
    {"t-1", Kind::codex, false, "t-1"},
    {"codex:cli:run", Kind::codex, false, "codex:cli:run"},
};

// Texts meant for another form in a spelling it does not have, or for none: no key. Taken for a
// Codex conversation, they would be handed to the codex tool.
const std::string notKeys[] = {
    "AGENT:claudeCode:cli:" + account + ":" + reservation,
    "agent:claudecode:cli:" + lowerAccount + ":" + lowerReservation,
    "agent:claudeCode:cli:" + account,
    "agent:other",
    "Codex-context:" + account + ":" + conversation,
    "codex-context:" + account + ":not-a-chat",
    "cursor:CLI:abcd:" + reservation,
    "cursor:cli:ABCD:" + reservation,
    "cursor:",
    "",
};

TEST(ConversationRef, EveryStoredFormReadsAsItsKindAndWritesBackItsExactBytes) {
    for (const StoredForm& form : storedForms) {
        const std::optional<ConversationRef> reference = ConversationRef::parse(form.key);
        ASSERT_TRUE(reference) << form.key;
        EXPECT_EQ(reference->key(), form.key);
        EXPECT_EQ(kindOf(*reference), form.kind) << form.key;
        EXPECT_EQ(reference->isWellFormed(), form.wellFormed) << form.key;
        // Its JSON form is the key text, and reads back as the same reference.
        const json::Json encoded = json::encode(*reference);
        EXPECT_EQ(encoded, json::Json(form.key));
        EXPECT_EQ(json::decode<ConversationRef>(encoded).form().index(), reference->form().index());
    }
}

TEST(ConversationRef, EachKeyHasOneCanonicalFormThatIsItsOwnCanonicalForm) {
    for (const StoredForm& form : storedForms) {
        const ConversationRef canonical = ConversationRef::fromKey(form.key).canonical();
        EXPECT_EQ(canonical.key(), form.canonical) << form.key;
        EXPECT_EQ(ConversationRef::fromKey(form.canonical).canonical().key(), form.canonical);
        EXPECT_EQ(kindOf(canonical), kindOf(ConversationRef::fromKey(form.canonical))) << form.key;
    }
}

// Equivalence is canonical equivalence of the key texts, not case: a composed and a decomposed
// spelling of one name are one conversation, and key one entry through their equivalence form;
// keys that differ in case or in any other way are two.
TEST(ConversationRef, EquivalentKeysAreTheCanonicallyEquivalentTexts) {
    const ConversationRef composed = ConversationRef::fromKey("caf\u00E9");
    const ConversationRef decomposed = ConversationRef::fromKey("cafe\u0301");
    EXPECT_NE(composed, decomposed);
    EXPECT_TRUE(composed.isEquivalent(decomposed));
    EXPECT_EQ(decomposed.equivalenceForm(), composed);
    EXPECT_TRUE(decomposed.equivalenceForm().isCodexConversation());
    EXPECT_FALSE(composed.isEquivalent(ConversationRef::fromKey("CAF\u00C9")));
    for (const StoredForm& form : storedForms) {
        const ConversationRef reference = ConversationRef::fromKey(form.key);
        EXPECT_EQ(reference.equivalenceForm(), reference) << form.key;
        EXPECT_EQ(kindOf(reference.equivalenceForm()), form.kind) << form.key;
        EXPECT_EQ(reference.isEquivalent(ConversationRef::fromKey(form.canonical)),
                  form.key == form.canonical)
            << form.key;
    }
}

// The comparison without building canonical forms agrees with comparing them, for every form,
// texts outside ASCII, texts that only start another, and texts that are no key.
TEST(ConversationRef, SharingACanonicalFormIsHavingEqualCanonicalForms) {
    std::vector<ConversationRef> references;
    for (const StoredForm& form : storedForms) {
        references.push_back(ConversationRef::fromKey(form.key));
        references.push_back(ConversationRef::fromKey(form.canonical));
    }
    for (const char* text : {"Caf\u00C9-\u00C9T\u00C9", "caf\u00e9-\u00e9t\u00e9", "cafe\u0301-\u00e9t\u00e9",
                             "ABCD", "abc", "AB", "\u0130x", "i\u0307x"})
        references.push_back(ConversationRef::fromKey(text));
    for (const std::string& text : notKeys)
        references.push_back(ConversationRef::fromStoredText(text));
    for (const ConversationRef& a : references) {
        for (const ConversationRef& b : references)
            EXPECT_EQ(a.sharesCanonicalForm(b), a.canonical() == b.canonical())
                << a.key() << " / " << b.key();
    }
    EXPECT_TRUE(
        ConversationRef::fromKey("Caf\u00C9").sharesCanonicalForm(ConversationRef::fromKey("caf\u00e9")));
    EXPECT_FALSE(ConversationRef::fromKey("abc").sharesCanonicalForm(ConversationRef::fromKey("abcd")));
}

TEST(ConversationRef, ATextThatIsNoKeyIsRefusedWithASentence) {
    for (const std::string& text : notKeys) {
        EXPECT_FALSE(ConversationRef::parse(text)) << text;
        try {
            (void)ConversationRef::fromKey(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Refusal& refusal) {
            EXPECT_EQ(refusal.kind(), Refusal::Kind::invalid);
            EXPECT_EQ(refusal.what(), ConversationRef::unknownForm);
        }
        try {
            (void)json::decode<ConversationRef>(json::Json(text));
            ADD_FAILURE() << "decoded " << text;
        } catch (const json::DecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(ConversationRef::unknownForm), std::string::npos)
                << error.what();
        }
    }
}

TEST(ConversationRef, FormsCarryTheirParts) {
    const auto native =
        ConversationRef::fromKey("agent:claudeCode:cli:" + account + ":" + reservation).nativeSession();
    ASSERT_TRUE(native);
    EXPECT_EQ(*native, (NativeSessionReference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                               *Uuid::parse(account), *Uuid::parse(reservation)}));

    const auto scoped =
        ConversationRef::fromKey("codex-context:" + account + ":" + conversation).scopedCodexConversation();
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->accountID, *Uuid::parse(account));
    EXPECT_EQ(scoped->nativeID, lowerConversation);

    const auto cursor = ConversationRef::fromKey("cursor:desktop:abcd:" + reservation).cursorTarget();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->surface, AgentExecutionSurface::desktop);
    EXPECT_EQ(cursor->scope, "abcd");
    EXPECT_EQ(cursor->conversationID, reservation);

    const ConversationRef codex = ConversationRef::fromKey(conversation);
    EXPECT_FALSE(codex.nativeSession() || codex.scopedCodexConversation() || codex.cursorTarget());
}

// The native adapters keep their sessions ordered by reference, and write them in that order.
TEST(ConversationRef, NativeReferencesOfOneProductAndSurfaceAreOrderedAsTheirKeys) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000001"},
        {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002"},
        {"0000000a-0000-4000-8000-000000000001", "00000009-0000-4000-8000-000000000009"},
        {"f0000000-0000-4000-8000-000000000000", "0fffffff-ffff-4fff-bfff-ffffffffffff"},
    };
    std::vector<NativeSessionReference> references;
    for (const auto& [accountID, reservationID] : pairs)
        references.push_back(NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli,
                                                    *Uuid::parse(accountID), *Uuid::parse(reservationID)});
    for (const NativeSessionReference& a : references) {
        for (const NativeSessionReference& b : references)
            EXPECT_EQ(a < b, a.key() < b.key()) << a.key() << " against " << b.key();
    }
}

} // namespace
} // namespace corvane::conversationRefTests
