/*
 * Checks how a delivery to a Codex chat is recorded before it is sent and recognised in the chat
 * afterwards, and the rules that classify, match and time continuation actions. The delivery tests
 * make an intent from the chat's state, which fixes the turns already there as a baseline, and
 * then look for receipts in a later state. The intent must therefore be made before the new
 * messages are added. The rule tests call one function at a time on a sample action or chat,
 * driven by tables of cases. Times are offsets from fixed moments, so that limits can be hit
 * exactly.
 */
#include "domain/work/CodexDelivery.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::continuation::codexDeliveryTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const Date submittedAt = Date::fromUnixSeconds(1700000000);

// The start time is given in seconds after submittedAt, and a negative number means before it:
// -0.5 is half a second before the submission. Without a number the message has no start time at
// all.
CodexObservedMessage message(std::string turn, std::string text, std::optional<double> startedAfter) {
    return CodexObservedMessage{.turn = std::move(turn),
                                .text = std::move(text),
                                .startedAt = startedAfter ? std::optional(submittedAt.advanced(*startedAfter))
                                                          : std::nullopt};
}

CodexThreadState conversation(std::vector<CodexObservedMessage> messages) {
    CodexThreadState chat{.id = ConversationRef::fromKey("chat-a")};
    // The latest turn is that of the last message, or none for an empty chat. It is read before
    // the next line moves the messages away.
    chat.latestTurn = messages.empty() ? std::nullopt : std::optional(messages.back().turn);
    chat.messages = std::move(messages);
    return chat;
}

// The expected action is a copy of the planned one with the intended changes on top, so comparing
// the whole value also catches a field that the intent altered by mistake.
TEST(CodexDeliveryTest, TheIntentRecordsTheBaselineAndKeepsEveryOtherField) {
    ContinuationAction planned = samples::action("chat-a");
    planned.deliveryMessage = "[CORVANE-DISPATCH:X]\nContinue.";
    // These values are set so that dropping or resetting one of them would show in the comparison.
    planned.failures = 2;
    planned.retryAt = Date{300};
    planned.observedTurn = "t-0";
    // Three messages in two turns: "t-1" must be recorded once although it appears twice, and
    // "t-2", the last, becomes the baseline turn.
    const CodexThreadState chat = conversation(
        {message("t-1", "Hi", -50), message("t-1", "Again", -40), message("t-2", "Continue.", -30)});
    const ContinuationAction intent = CodexDelivery::intent(planned, chat, submittedAt, samples::uuid(9));

    ContinuationAction expected = planned;
    expected.state = ContinuationState::dispatching;
    expected.date = submittedAt;
    expected.submittedAt = submittedAt;
    expected.baselineTurn = "t-2";
    expected.attemptID = samples::uuid(9);
    expected.reason = "Submission intent recorded before delivery";
    // Taken from the result because the order of these turns is not fixed. Their content is
    // checked by itself below, without regard to order.
    expected.baselineMessageTurns = intent.baselineMessageTurns;
    EXPECT_EQ(intent, expected);
    ASSERT_TRUE(intent.baselineMessageTurns);
    EXPECT_THAT(*intent.baselineMessageTurns, UnorderedElementsAre("t-1", "t-2"));

    // A chat without messages gives an empty set of baseline turns, not a missing one, while the
    // baseline turn itself is missing.
    const ContinuationAction empty = CodexDelivery::intent(
        planned, CodexThreadState{.id = ConversationRef::fromKey("chat-a")}, submittedAt, samples::uuid(9));
    EXPECT_EQ(empty.baselineTurn, std::nullopt);
    ASSERT_TRUE(empty.baselineMessageTurns);
    EXPECT_THAT(*empty.baselineMessageTurns, IsEmpty());
}

TEST(CodexDeliveryTest, ReceiptsAreNewTurnsCarryingTheDeliveredTextFromASecondBeforeTheSend) {
    ContinuationAction planned = samples::action("chat-a");
    planned.message = "Café, continue.";
    // The chat already holds the same text in "t-1". If old turns counted, the cases that expect
    // no receipt would find this one.
    const CodexThreadState before = conversation({message("t-1", "Café, continue.", -100)});
    const ContinuationAction intent = CodexDelivery::intent(planned, before, submittedAt, samples::uuid(9));

    struct Case {
        const char* name;
        CodexObservedMessage seen;
        std::optional<double> bound; // seconds after the submission
        bool receipt;
    };
    // An "e" followed by a combining acute accent. The bytes differ from the "é" in the planned
    // message but the text is canonically equal, so it must match.
    const std::string decomposed = "Cafe\u0301, continue.";
    // The start may lie up to one second before the submission, that second included: -1 counts
    // and -1.5 does not. The upper bound is excluded: with a bound of 3, a start at 2 counts and
    // one at 3 does not. Apart from canonical equality the text must match exactly.
    const Case cases[] = {
        {"half a second early", message("t-2", planned.message, -0.5), std::nullopt, true},
        {"exactly one second early", message("t-2", planned.message, -1), std::nullopt, true},
        {"one and a half seconds early", message("t-2", planned.message, -1.5), std::nullopt, false},
        {"canonically equal text", message("t-2", decomposed, 2), std::nullopt, true},
        {"other letter case", message("t-2", "café, continue.", 2), std::nullopt, false},
        {"trailing space", message("t-2", planned.message.str() + " ", 2), std::nullopt, false},
        {"no start time", message("t-2", planned.message, std::nullopt), std::nullopt, false},
        {"the baseline turn", message("t-1", planned.message, 2), std::nullopt, false},
        {"before the bound", message("t-2", planned.message, 2), 3.0, true},
        {"at the bound", message("t-2", planned.message, 3), 3.0, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case adds its message to a new copy, so receipts from one case cannot add up in the
        // next.
        CodexThreadState now = before;
        now.messages.push_back(each.seen);
        const auto bound = each.bound ? std::optional(submittedAt.advanced(*each.bound)) : std::nullopt;
        EXPECT_EQ(CodexDelivery::receipts(intent, now, bound).size(), each.receipt ? 1U : 0U);
    }
}

TEST(CodexDeliveryTest, OneReceiptPerTurnAndTheDeliveryMessageWins) {
    ContinuationAction planned = samples::action("chat-a");
    planned.deliveryMessage = "[CORVANE-DISPATCH:X]\nContinue.";
    CodexThreadState chat = conversation({message("t-0", "Earlier", -60)});
    chat.messages.push_back(message("t-9", planned.deliveryMessage.value(), -50)); // a baseline message turn
    // The helper gave the chat "t-0" as its latest turn, and this keeps it there after the extra
    // message. "t-9" is therefore not the baseline turn and can be excluded only by the recorded
    // message turns.
    chat.latestTurn = "t-0";
    const ContinuationAction intent = CodexDelivery::intent(planned, chat, submittedAt, samples::uuid(9));

    chat.messages.push_back(message("t-9", planned.deliveryMessage.value(), 1));
    chat.messages.push_back(message("t-1", "Continue.", 1)); // only the plain message
    chat.messages.push_back(message("t-2", planned.deliveryMessage.value(), 2));
    chat.messages.push_back(message("t-2", planned.deliveryMessage.value(), 3));
    chat.messages.push_back(message("t-3", planned.deliveryMessage.value(), 4));
    // The messages are now t-0, t-9, t-9, t-1, t-2, t-2 and t-3. Both t-9 entries belong to the
    // baseline and t-1 lacks the marker, so t-2 and t-3 remain. The first message of t-2 stands
    // for its turn, hence positions 4 and 6.
    const auto found = CodexDelivery::receipts(intent, chat);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0], chat.messages[4]);
    EXPECT_EQ(found[1], chat.messages[6]);

    // When the chat's state is not known, its messages prove nothing, even though they are still
    // in the list.
    chat.known = false;
    EXPECT_THAT(CodexDelivery::receipts(intent, chat), IsEmpty());
    chat.known = true;
    EXPECT_THAT(CodexDelivery::receipts(planned, chat), IsEmpty()); // never submitted
}

TEST(ContinuationRulesTest, ManagedWorkIsRecognisedInTheLatestTurnOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool managed;
    };
    // A marker line may come before the assignment but has to end in a line feed. The opening
    // words must match with their colon, so an owner who writes "Corvane approved task? no" is not
    // taken for the queue.
    const Case cases[] = {
        {"marked assignment", "[CORVANE-DISPATCH:ABC]\nCorvane approved task: x", true},
        {"plain assignment", "Corvane approved task: x", true},
        {"marker without line feed", "[CORVANE-DISPATCH:ABC]Corvane approved task: x", false},
        {"qualification",
         "Corvane bounded native delivery qualification. Reply exactly CORVANE-QUALIFIED-1234", true},
        {"owner message", "Corvane approved task? no", false},
        {"marked continuation", "[CORVANE-DISPATCH:ABC]\nContinue.", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        CodexThreadState chat = conversation({message("t-1", each.text, 0)});
        EXPECT_EQ(isQueueDispatchedTurn(chat), each.managed);
        chat.latestTurn = "t-2"; // an older turn does not count
        EXPECT_FALSE(isQueueDispatchedTurn(chat));
    }
    // The flag is enough by itself: this chat has neither messages nor a latest turn.
    CodexThreadState qualification{.id = ConversationRef::fromKey("chat-q")};
    qualification.isQualification = true;
    EXPECT_TRUE(isQueueDispatchedTurn(qualification));
}

TEST(ContinuationRulesTest, LegacyFailuresMatchByTimeStrictlyUnderOneSecond) {
    // The quarter second matters because a legacy id carries whole seconds: this time must still
    // give "legacy:1700000000".
    const Date failedAt = Date::fromUnixSeconds(1700000000.25);
    struct Case {
        const char* name;
        const char* chatFailure;
        std::optional<std::string> failureID;
        std::optional<double> failedAfter;
        bool covers;
    };
    // Equal ids match whatever the times. Otherwise one side must have a legacy id, and then
    // either the id made from the failure time or a distance under one second decides: 0.999
    // matches, 1.0 does not, in either direction. Between two ordinary ids closeness in time
    // counts for nothing.
    const Case cases[] = {
        {"same id", "failure-now", "failure-now", 30.0, true},
        {"legacy id of the failure time", "failure-now", "legacy:1700000000", std::nullopt, true},
        {"legacy id of another second", "failure-now", "legacy:1699999999", std::nullopt, false},
        {"legacy, 0.999 s apart", "failure-now", "legacy:1", 0.999, true},
        {"legacy, 1.0 s apart", "failure-now", "legacy:1", 1.0, false},
        {"legacy, 1.0 s earlier", "failure-now", "legacy:1", -1.0, false},
        {"neither legacy, close in time", "failure-now", "failure-old", 0.5, false},
        {"the chat's id legacy", "legacy:1700000000", "failure-old", 0.5, true},
        {"no id, no time", "legacy:1700000000", std::nullopt, std::nullopt, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        CodexThreadState chat{.id = ConversationRef::fromKey("chat-a")};
        chat.failureID = each.chatFailure;
        chat.failedAt = failedAt;
        ContinuationAction action = samples::action("chat-a");
        action.failureID = each.failureID;
        if (each.failedAfter)
            action.failedAt = failedAt.advanced(*each.failedAfter);
        EXPECT_EQ(coversFailure(action, chat), each.covers);
    }
    // Pins the id format that the second case relies on, with the fraction dropped.
    EXPECT_EQ(ContinuationJournal::legacyFailure(failedAt), "legacy:1700000000");
}

TEST(ContinuationRulesTest, TheCurrentFailureMatchesByIdOrByLegacyTime) {
    const Date failedAt = Date::fromUnixSeconds(1700000000);
    struct Case {
        const char* name;
        std::optional<std::string> actionFailure;
        std::optional<double> actionFailedAfter;
        std::optional<std::string> chatFailure;
        bool matches;
    };
    // Two missing ids match, since both sides agree that there is no failure, but an id on the
    // action alone does not. An action with a legacy id matches a differently named failure by
    // time: 0.5 seconds apart is accepted and 1.5 is not.
    const Case cases[] = {
        {"neither names a failure", std::nullopt, std::nullopt, std::nullopt, true},
        {"same failure", "failure-1", std::nullopt, "failure-1", true},
        {"another failure", "failure-1", std::nullopt, "failure-2", false},
        {"the chat recovered", "failure-1", std::nullopt, std::nullopt, false},
        {"legacy, 0.5 s apart", "legacy:1700000000", 0.5, "failure-2", true},
        {"legacy, 1.5 s apart", "legacy:1700000000", 1.5, "failure-2", false},
        {"legacy id of the failure time", "legacy:1700000000", std::nullopt, "failure-2", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ContinuationAction action = samples::action("chat-a");
        action.failureID = each.actionFailure;
        // Without a time of its own, the action can match through its legacy id alone, as in the
        // last case.
        if (each.actionFailedAfter)
            action.failedAt = failedAt.advanced(*each.actionFailedAfter);
        CodexThreadState chat{.id = ConversationRef::fromKey("chat-a")};
        chat.failureID = each.chatFailure;
        chat.failedAt = failedAt;
        EXPECT_EQ(matchesCurrentFailure(action, chat), each.matches);
    }
}

TEST(ContinuationRulesTest, RetriesBackOff) {
    // Pairs of failure count and delay in seconds. The delay reaches 60 at three failures and is
    // still 60 at seven, so it levels off and does not keep growing.
    const std::pair<std::int64_t, double> delays[] = {{0, 5}, {1, 15}, {2, 30}, {3, 60}, {7, 60}};
    for (const auto& [failures, seconds] : delays)
        EXPECT_EQ(retryDelaySeconds(failures), seconds) << failures;
}

TEST(ContinuationRulesTest, TheCycleSortsSubmittedActionsByStateAndRelease) {
    // In flight, settling and possible continuation, for a submitted action whose execution is
    // open and for one whose execution was released.
    struct Terms {
        bool inFlight, settling, possible;
    };
    // The three flags stand in the order in flight, settling, possible. Release ends a possible
    // continuation in all states, but queued and uncertain actions stay in flight and settling,
    // because release does not tell what became of the message. A dispatching action is possible
    // before it counts as in flight.
    const struct {
        ContinuationState state;
        Terms open, released;
    } cases[] = {
        {ContinuationState::pending, {false, false, false}, {false, false, false}},
        {ContinuationState::waiting, {false, false, false}, {false, false, false}},
        {ContinuationState::dispatching, {false, false, true}, {false, false, false}},
        {ContinuationState::queued, {true, true, true}, {true, true, false}},
        {ContinuationState::resumed, {true, false, true}, {false, false, false}},
        {ContinuationState::cancelled, {false, false, false}, {false, false, false}},
        {ContinuationState::superseded, {false, false, false}, {false, false, false}},
        {ContinuationState::uncertain, {true, true, true}, {true, true, false}},
    };
    for (const auto& each : cases) {
        ContinuationAction action = samples::action("chat-a");
        action.state = each.state;
        // Without a submission time all three answers are no, whatever the state says.
        EXPECT_FALSE(isInFlight(action) || isSettling(action) || isPossibleContinuation(action))
            << label(each.state) << " never submitted";
        action.submittedAt = submittedAt;
        EXPECT_EQ(isInFlight(action), each.open.inFlight) << label(each.state);
        EXPECT_EQ(isSettling(action), each.open.settling) << label(each.state);
        EXPECT_EQ(isPossibleContinuation(action), each.open.possible) << label(each.state);
        // The same action is now released, so the checks for the open execution have to come
        // before this line.
        action.executionFinishedAt = submittedAt.advanced(10);
        EXPECT_EQ(isInFlight(action), each.released.inFlight) << label(each.state) << " released";
        EXPECT_EQ(isSettling(action), each.released.settling) << label(each.state) << " released";
        EXPECT_EQ(isPossibleContinuation(action), each.released.possible) << label(each.state) << " released";
    }
}

TEST(ContinuationRulesTest, AnUnsentActionIsDueOnceItsDueAndRetryTimesHaveCome) {
    const Date now = submittedAt;
    // Both limits include the present moment: a due or retry time equal to now is enough, one
    // second ahead is not. Both must have come, so an action due a minute ago still waits for a
    // retry time 5 seconds away. States other than pending and waiting are not due, however old.
    const struct {
        const char* name;
        ContinuationState state;
        double dueIn;
        std::optional<double> retryIn;
        bool due;
    } cases[] = {
        {"pending, due now", ContinuationState::pending, 0, std::nullopt, true},
        {"waiting, due earlier", ContinuationState::waiting, -60, std::nullopt, true},
        {"due later", ContinuationState::pending, 1, std::nullopt, false},
        {"retry time passed", ContinuationState::waiting, -60, -1, true},
        {"retry time now", ContinuationState::waiting, -60, 0, true},
        {"retry time ahead", ContinuationState::waiting, -60, 5, false},
        {"already handed over", ContinuationState::queued, -60, std::nullopt, false},
        {"cancelled", ContinuationState::cancelled, -60, std::nullopt, false},
    };
    for (const auto& each : cases) {
        ContinuationAction action = samples::action("chat-a");
        action.state = each.state;
        action.due = now.advanced(each.dueIn);
        // Without a retry time the due time decides alone.
        if (each.retryIn)
            action.retryAt = now.advanced(*each.retryIn);
        EXPECT_EQ(isDue(action, now), each.due) << each.name;
    }
}

} // namespace
} // namespace corvane::continuation::codexDeliveryTests
