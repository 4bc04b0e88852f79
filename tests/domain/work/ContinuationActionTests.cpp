/*
 * Checks a planned message through its life: the labels of its states, its stored JSON, and the
 * rule that recognizes an observed message as proof of delivery. A stored action must decode to an
 * equal one, and required keys may not be missing. The receipt rule is tested first on the action
 * itself and then through a matcher prepared from it, which has to recognize a long list of
 * baseline turns.
 */
#include "domain/json/Codec.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ReceiptMatcher.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::continuationActionTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

// Pending and waiting are the states that count as unsent; an uncertain outcome does not, since
// that message may already have gone out.
TEST(ContinuationState, LabelsAndTheUnsentStates) {
    const struct {
        ContinuationState state;
        const char* label;
        bool unsent;
    } cases[] = {
        {ContinuationState::pending, "Pending", true},
        {ContinuationState::waiting, "Waiting", true},
        {ContinuationState::dispatching, "Dispatching", false},
        {ContinuationState::queued, "Queued", false},
        {ContinuationState::resumed, "Resumed", false},
        {ContinuationState::cancelled, "Cancelled", false},
        {ContinuationState::superseded, "Superseded", false},
        {ContinuationState::uncertain, "Outcome uncertain", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label(c.state), c.label);
        EXPECT_EQ(isUnsent(c.state), c.unsent) << c.label;
    }
    // A label is not a stored name: the JSON holds "pending" in lower case, and the capitalized
    // form is refused.
    EXPECT_FALSE(enumFromText<ContinuationState>("Pending"));
}

// The encoder's output is compared with this text character by character, so the order of the keys
// and the number format (100, not 100.0) are part of the expectation.
constexpr const char* scheduled =
    R"({"id":"00000000-0000-4000-8000-000000000001","thread":"t-1","name":"Fix build","message":"Continue.",)"
    R"("failureID":"turn-9","due":100,"date":50,"state":"pending","reason":"Scheduled","failures":0})";

TEST(ContinuationAction, ANewActionEncodesOnlyItsGivenFieldsAndFailures) {
    ContinuationAction action = samples::action("t-1");
    action.name = "Fix build";
    action.failureID = "turn-9";
    EXPECT_EQ(encodeText(action), scheduled);
    EXPECT_EQ(decodeText<ContinuationAction>(scheduled), action);

    // With the optional fields filled in, the round trip must lose none of them; the half second
    // in the submission date would expose rounding to whole seconds.
    action.deliveryMessage = "[CORVANE-DISPATCH:X]\nContinue.";
    action.state = ContinuationState::uncertain;
    action.attemptID = uuid(2);
    action.submittedAt = Date{60.5};
    action.baselineTurn = "turn-9";
    action.baselineMessageTurns = std::vector<std::string>{"turn-1", "turn-9"};
    action.failures = 3;
    action.retryAt = Date{90};
    action.accountContextID = uuid(3);
    EXPECT_EQ(decodeText<ContinuationAction>(encodeText(action)), action);
}

TEST(ContinuationAction, DecodingIsStrict) {
    // A missing key is an error and is not filled with a default, not even "failures", whose usual
    // starting value is 0.
    for (const char* key : {"id", "thread", "message", "due", "date", "state", "reason", "failures"}) {
        auto document = json::parse(scheduled);
        document.erase(key);
        EXPECT_THROW(json::decode<ContinuationAction>(document), DecodingError) << key;
    }
    auto document = json::parse(scheduled);
    document["state"] = "Pending";
    EXPECT_THROW(json::decode<ContinuationAction>(document), DecodingError);

    document = json::parse(scheduled);
    // An empty list and an absent one are different values, so decoding must not merge them, and
    // the two actions compare unequal.
    document["baselineMessageTurns"] = json::Json::array();
    const auto emptyBaselines = json::decode<ContinuationAction>(document);
    ASSERT_TRUE(emptyBaselines.baselineMessageTurns);
    EXPECT_TRUE(emptyBaselines.baselineMessageTurns->empty());
    EXPECT_NE(emptyBaselines, decodeText<ContinuationAction>(scheduled));
}

// A message is a receipt if the conversation is known, the text equals the delivered text, the
// turn is new and the turn has a start time that fits. The time may precede the submission by up
// to 1 s: with 1000 submitted, 999 passes and 998.999 does not. The optional limit is exclusive,
// so 1006 fails against a limit of 1006.
TEST(ContinuationAction, ReceiptRule) {
    ContinuationAction action = samples::action("t-1");
    action.deliveryMessage = "marked\nContinue.";
    action.submittedAt = Date{1000};
    action.baselineTurn = "turn-0";
    action.baselineMessageTurns = std::vector<std::string>{"turn-1"};
    const CodexThreadState known{.id = ConversationRef::fromKey("t-1")};
    CodexThreadState unknown = known;
    unknown.known = false;

    const struct {
        std::string name;
        CodexObservedMessage message;
        bool receipt;
        // A null pointer selects the known conversation in the loop below, so just the row about
        // an unknown one has to name its own.
        const CodexThreadState* conversation = nullptr;
        std::optional<Date> limit = std::nullopt;
    } cases[] = {
        {"delivered text after the intent", {"turn-2", "marked\nContinue.", Date{1005}}, true},
        {"exactly 1 s before the intent", {"turn-2", "marked\nContinue.", Date{999}}, true},
        {"more than 1 s before the intent", {"turn-2", "marked\nContinue.", Date{998.999}}, false},
        {"the message instead of the delivered text", {"turn-2", "Continue.", Date{1005}}, false},
        {"baseline turn", {"turn-0", "marked\nContinue.", Date{1005}}, false},
        {"turn already holding a message", {"turn-1", "marked\nContinue.", Date{1005}}, false},
        {"no start time", {"turn-2", "marked\nContinue.", std::nullopt}, false},
        {"unknown conversation", {"turn-2", "marked\nContinue.", Date{1005}}, false, &unknown},
        {"before the limit", {"turn-2", "marked\nContinue.", Date{1005}}, true, nullptr, Date{1006}},
        {"at the limit", {"turn-2", "marked\nContinue.", Date{1006}}, false, nullptr, Date{1006}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action.isReceipt(c.conversation ? *c.conversation : known, c.message, c.limit), c.receipt)
            << c.name;
    }

    // Without a submission date there is nothing a message could confirm, even if its text and
    // turn would fit.
    ContinuationAction unsubmitted = action;
    unsubmitted.submittedAt.reset();
    EXPECT_FALSE(unsubmitted.isReceipt(known, {"turn-2", "marked\nContinue.", Date{1005}}));
    // When no separate delivery text is set, the message itself is what must arrive.
    ContinuationAction plain = action;
    plain.deliveryMessage.reset();
    EXPECT_TRUE(plain.isReceipt(known, {"turn-2", "Continue.", Date{1005}}));
}

// A long baseline is looked up, not scanned: every turn in it is found whatever its spelling,
// however many share a hash bucket's neighbourhood, and a turn outside it is not.
TEST(ContinuationAction, ReceiptMatcherKnowsEveryBaselineTurn) {
    ContinuationAction action = samples::action("t-1");
    action.submittedAt = Date{1000};
    action.attemptID = platform::randomUuid();
    // The empty string is a turn like the others here, and the two spellings of the accented word
    // are one turn in composed and decomposed form.
    std::vector<std::string> turns{"", "cafe\u0301", "caf\u00e9"}; // empty, then one turn spelled twice
    for (int n = 0; n < 3000; ++n)
        turns.push_back("turn-" + std::to_string(n));
    turns.push_back("turn-7"); // listed again
    action.baselineMessageTurns = turns;
    const ReceiptMatcher matcher(action);
    const CodexThreadState known{.id = ConversationRef::fromKey("t-1")};
    // Text, time and conversation stay the same in each call, so a differing answer can come from
    // the turn alone.
    const auto arrivedIn = [&](std::string turn) {
        return matcher.matches(known, {std::move(turn), action.message, Date{1005}});
    };

    for (const std::string& turn : turns)
        EXPECT_FALSE(arrivedIn(turn)) << turn;
    EXPECT_FALSE(arrivedIn("caf\u00e9"));
    // The loop above stops at turn-2999, making turn-3000 the first number outside the list. A
    // trailing space or a missing accent also makes a different turn, so the lookup neither trims
    // nor drops accents.
    EXPECT_TRUE(arrivedIn("turn-3000"));
    EXPECT_TRUE(arrivedIn("turn-1 "));
    EXPECT_TRUE(arrivedIn("cafe"));

    // A matcher belongs to the attempt it was built from. A copy of the action with a new attempt
    // ID is no longer covered and needs a matcher of its own, because a stale one would judge the
    // new attempt by old data.
    EXPECT_TRUE(matcher.prepares(action));
    ContinuationAction resubmitted = action;
    resubmitted.attemptID = platform::randomUuid();
    EXPECT_FALSE(matcher.prepares(resubmitted));
    EXPECT_FALSE(matcher.prepares(samples::action("t-1")));
}

} // namespace
} // namespace corvane::continuationActionTests
