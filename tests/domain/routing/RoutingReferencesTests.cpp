/*
 * Checks the text keys and JSON forms of the values that point to sessions, threads and task
 * routing. Session and thread references have a compact key joined with colons, and their parse
 * functions return an empty optional for text they refuse, while JSON decoding throws. UUIDs are
 * read in either case but written differently: lower case in keys, upper case in JSON. Enum texts
 * have to match their case names exactly.
 */
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::routingReferencesTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// These ids contain letters, so a change between lower and upper case shows in the results.
const std::string account = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
const std::string reservation = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string upperAccount = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";

TEST(NativeSessionReference, KeyRoundTripsThroughParse) {
    const NativeSessionReference reference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                           *Uuid::parse(account), *Uuid::parse(reservation)};
    EXPECT_EQ(reference.key(), "agent:claudeCode:cli:" + account + ":" + reservation);
    EXPECT_EQ(NativeSessionReference::parse(reference.key()), reference);

    // Upper-case ids are accepted, but key() writes lower case, so differently written keys of one
    // reference come back as the same key.
    const auto upper =
        NativeSessionReference::parse("agent:claudeCode:cli:" + upperAccount + ":" + reservation);
    ASSERT_TRUE(upper);
    EXPECT_EQ(*upper, reference);
    EXPECT_EQ(upper->key(), reference.key());
}

TEST(NativeSessionReference, ParseRefusesEverythingElse) {
    // The tail is valid, so most entries fail for a single fault elsewhere: wrong case, an unknown
    // or empty product, an unknown surface, a missing or extra part, or outer spaces. Two more
    // show that a UUID needs its hyphens and may not be in braces.
    const std::string tail = ":" + account + ":" + reservation;
    for (const std::string& text : {
             "Agent:codex:cli" + tail,
             "agent:codex:CLI" + tail,
             "agent:ClaudeCode:cli" + tail,
             "agent:openai:cli" + tail,
             "agent::cli" + tail,
             "agent:codex:terminal" + tail,
             "agent:codex:cli:" + account,
             "agent:codex:cli" + tail + ":extra",
             " agent:codex:cli" + tail,
             "agent:codex:cli" + tail + " ",
             "agent:codex:cli:1b4e28ba2fa111d2883f0016d3cca427:" + reservation,
             "agent:codex:cli:{" + account + "}:" + reservation,
             account,
         }) {
        EXPECT_FALSE(NativeSessionReference::parse(text)) << text;
    }
}

TEST(NativeSessionReference, JsonFormIsTheObjectNotTheKey) {
    const NativeSessionReference reference{AgentProduct::codex, AgentExecutionSurface::desktop,
                                           *Uuid::parse(account), *Uuid::parse(reservation)};
    const std::string text = encodeText(reference);
    // The ids are in upper case here but in lower case in key(), so the two forms cannot be
    // matched as text.
    EXPECT_EQ(text,
              R"({"product":"codex","surface":"desktop","accountID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)"
              R"("reservationID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    EXPECT_EQ(decodeText<NativeSessionReference>(text), reference);
    // The added quotation marks make the key a valid JSON string, so it is refused for its type
    // and not for bad syntax.
    EXPECT_THROW(decodeText<NativeSessionReference>('"' + reference.key() + '"'), DecodingError);
}

TEST(ScopedCodexThread, KeyIsLowerCaseAndParsesBack) {
    const auto scoped =
        ScopedCodexThread::make(*Uuid::parse(account), *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The native id is kept as text, and make() has already put it in lower case although its
    // argument was parsed from upper case.
    EXPECT_EQ(scoped.nativeID, reservation);
    EXPECT_EQ(scoped.key(), "codex-context:" + account + ":" + reservation);

    const auto parsed = ScopedCodexThread::parse("codex-context:" + upperAccount + ":" +
                                                 "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->accountID, *Uuid::parse(account));
    // parse() lowers the native id as well. Without that, one thread read from two spellings would
    // give unequal texts.
    EXPECT_EQ(parsed->nativeID, reservation);

    // Both ids must be UUIDs, which rules out "x" and "thread", and a closing colon is refused as
    // well.
    for (const std::string& text :
         {"Codex-context:" + account + ":" + reservation, "codex-context:" + account,
          "codex-context:" + account + ":" + reservation + ":", "codex-context:x:" + reservation,
          "codex-context:" + account + ":thread"}) {
        EXPECT_FALSE(ScopedCodexThread::parse(text)) << text;
    }
}

TEST(TaskRouting, PriorityIsRequiredAndThePreferenceOptional) {
    const TaskRouting routing{*Uuid::parse(account), std::nullopt, 0};
    // The empty preference is left out, but a priority of 0 is still written, because decoding
    // requires that key.
    EXPECT_EQ(encodeText(routing), R"({"projectID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","priority":0})");
    EXPECT_EQ(decodeText<TaskRouting>(R"({"projectID":")" + account +
                                      R"(","preferredProduct":"cursor","priority":3})"),
              (TaskRouting{*Uuid::parse(account), AgentProduct::cursor, 3}));
    EXPECT_THROW(decodeText<TaskRouting>(R"({"projectID":")" + account + R"("})"), DecodingError);
    // An optional product may be absent, but an unknown one is an error and is not read as no
    // preference.
    EXPECT_THROW(decodeText<TaskRouting>(R"({"projectID":")" + account +
                                         R"(","preferredProduct":"openai","priority":1})"),
                 DecodingError);
}

TEST(AgentProduct, RawTextsAreTheCaseNames) {
    EXPECT_EQ(enumText(AgentProduct::chatGPTWork), "chatGPTWork");
    EXPECT_FALSE(enumFromText<AgentProduct>("ChatGPTWork"));
    // The vendor word is a separate mapping from the raw text; parsing above refuses such a word
    // in place of a product.
    EXPECT_EQ(vendorWord(AgentProduct::chatGPTChat), "openai");
    EXPECT_EQ(vendorWord(AgentProduct::claudeCode), "anthropic");
}

} // namespace
} // namespace corvane::routingReferencesTests
