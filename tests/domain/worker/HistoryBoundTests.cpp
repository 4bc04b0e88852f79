#include "domain/json/Codec.hpp"
#include "domain/worker/HistoryBound.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>

namespace corvane::historyBoundTests {
namespace {

using samples::action;
using samples::uuid;

// The largest message a schedule accepts: all of the control frame but the command around it.
const std::string largestMessage(0x100000 - 100, 'm');

ContinuationAction numbered(unsigned n, ContinuationState state, std::string message = "Continue.") {
    ContinuationAction made = action("thread-" + std::to_string(n % 7));
    made.id = uuid(n);
    made.state = state;
    made.message = std::move(message);
    made.date = Date{static_cast<double>(100000 - n)}; // newest first
    if (state == ContinuationState::resumed || state == ContinuationState::uncertain) {
        made.submittedAt = made.date;
        made.executionFinishedAt = made.date;
    }
    return made;
}

std::vector<Uuid> idsOf(const std::vector<ContinuationAction>& actions) {
    std::vector<Uuid> ids;
    for (const ContinuationAction& kept : actions)
        ids.push_back(kept.id);
    return ids;
}

TEST(HistoryBound, SettledActionsBeyondTheBoundAreLeftOutAndCountedNeverTheUnsettled) {
    const ContinuationState settled[] = {ContinuationState::resumed, ContinuationState::cancelled,
                                         ContinuationState::superseded, ContinuationState::uncertain};
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    for (unsigned n = 1; n <= 3000; ++n)
        snapshot.actions.push_back(numbered(n, settled[n % 4]));
    // Unsettled actions anywhere in the list, the oldest among them, and one as large as a
    // schedule accepts.
    const ContinuationState unsettled[] = {ContinuationState::pending, ContinuationState::waiting,
                                           ContinuationState::dispatching, ContinuationState::queued};
    for (unsigned n = 0; n < 4; ++n)
        snapshot.actions.push_back(numbered(5000 + n, unsettled[n]));
    snapshot.actions.push_back(numbered(6000, ContinuationState::pending, largestMessage));
    ContinuationAction unresolved = numbered(6001, ContinuationState::uncertain);
    unresolved.executionFinishedAt.reset();
    snapshot.actions.push_back(unresolved);

    const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
    std::size_t settledBytes = 0;
    for (const ContinuationAction& kept : bounded.actions)
        if (kept.isSettled())
            settledBytes += json::encodeText(kept).size();
    EXPECT_LE(settledBytes, HistoryBound::settledActionBytes);
    const std::size_t keptSettled = bounded.actions.size() - 6;
    EXPECT_GT(keptSettled, 100u) << "the newest history stays";
    EXPECT_EQ(bounded.omittedActions, static_cast<std::int64_t>(3000 - keptSettled));
    // The newest settled actions, then every unsettled one, in their order.
    std::vector<Uuid> expected;
    for (unsigned n = 1; n <= keptSettled; ++n)
        expected.push_back(uuid(n));
    for (const unsigned n : {5000u, 5001u, 5002u, 5003u, 6000u, 6001u})
        expected.push_back(uuid(n));
    EXPECT_EQ(idsOf(bounded.actions), expected);
}

TEST(HistoryBound, ASettledActionAsLargeAsAScheduleAcceptsIsLeftOutWithEverythingOlder) {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    snapshot.actions = {numbered(1, ContinuationState::cancelled), numbered(2, ContinuationState::pending),
                        numbered(3, ContinuationState::resumed, largestMessage),
                        numbered(4, ContinuationState::cancelled)};
    const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
    EXPECT_EQ(idsOf(bounded.actions), (std::vector<Uuid>{uuid(1), uuid(2)}));
    EXPECT_EQ(bounded.omittedActions, 2);
    EXPECT_LT(json::encodeText(bounded).size(), 0x100000u / 2);
}

TEST(HistoryBound, ASnapshotWithinTheBoundIsUnchanged) {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    snapshot.actions = {numbered(1, ContinuationState::cancelled), numbered(2, ContinuationState::pending)};
    snapshot.chats = std::vector<CodexThreadState>{CodexThreadState{.id = "a"}};
    EXPECT_EQ(HistoryBound::apply(snapshot), snapshot);
    EXPECT_EQ(json::encodeText(HistoryBound::apply(snapshot)), json::encodeText(snapshot))
        << "no count is written when nothing is left out";
}

// Eleven pending messages of 120 KB are more than the frame holds: each is listed by its
// beginning and its length, so that every one stays listed with its id.
TEST(HistoryBound, LongMessagesOfUnsettledActionsAreListedByTheirBeginningAndLength) {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    for (unsigned n = 1; n <= 11; ++n)
        snapshot.actions.push_back(numbered(n, ContinuationState::pending, std::string(120000, 'a' + n)));
    ContinuationAction dispatch = numbered(12, ContinuationState::queued, "Short.");
    dispatch.submittedAt = Date{1};
    dispatch.deliveryMessage = "[CORVANE-DISPATCH:x]\n" + std::string(120000, 'd');
    const ContinuationAction exact =
        numbered(13, ContinuationState::waiting, std::string(HistoryBound::listedMessageBytes, 'e'));
    const ContinuationAction finished = numbered(14, ContinuationState::cancelled, std::string(5000, 'f'));
    snapshot.actions.insert(snapshot.actions.end(), {dispatch, exact, finished});
    snapshot.cursor.emplace();
    snapshot.cursor->actions = {snapshot.actions.front()};
    ASSERT_GT(json::encodeText(snapshot).size(), 0x100000u);

    const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
    EXPECT_LT(json::encodeText(bounded).size(), 0x100000u / 4);
    ASSERT_EQ(idsOf(bounded.actions), idsOf(snapshot.actions));
    for (std::size_t index = 0; index < 11; ++index) {
        const ContinuationAction& listed = bounded.actions[index];
        EXPECT_EQ(listed.message,
                  snapshot.actions[index].message.substr(0, HistoryBound::listedMessageBytes));
        EXPECT_EQ(listed.messageBytes, 120000);
        EXPECT_EQ(listed.deliveryMessageBytes, std::nullopt);
    }
    EXPECT_EQ(bounded.actions[11].message, "Short.");
    EXPECT_EQ(bounded.actions[11].messageBytes, std::nullopt);
    EXPECT_EQ(bounded.actions[11].deliveryMessage->size(), HistoryBound::listedMessageBytes);
    EXPECT_EQ(bounded.actions[11].deliveryMessageBytes,
              static_cast<std::int64_t>(dispatch.deliveryMessage->size()));
    EXPECT_EQ(bounded.actions[12], exact) << "a message of exactly the bound is listed whole";
    EXPECT_EQ(bounded.actions[13], finished) << "history is bounded by leaving it out, not cut";
    EXPECT_EQ(bounded.cursor->actions.front(), bounded.actions.front());
}

TEST(HistoryBound, ChatsAreHeldToTheirShareNewestFirstKeepingEveryChatWithWork) {
    // About 217 bytes each, as a large Codex history gives.
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    snapshot.chats.emplace();
    for (unsigned n = 0; n < 5000; ++n) {
        snapshot.chats->push_back(CodexThreadState{
            .id = "chat-" + std::to_string(n),
            .name = "A conversation with a name of some length, number " + std::to_string(n),
            .latestTurn = "turn-" + std::to_string(n),
            .latestTurnStartedAt = Date{static_cast<double>(n)},
            .workspace = "/home/someone/projects/a-project-with-a-long-name",
        });
    }
    // The oldest chat has a pending action, another an in-flight one, a third only settled ones.
    ContinuationAction pending = numbered(1, ContinuationState::pending);
    pending.thread = ConversationRef::fromKey("chat-0");
    ContinuationAction queued = numbered(2, ContinuationState::queued);
    queued.thread = ConversationRef::fromKey("chat-1");
    queued.submittedAt = Date{1};
    ContinuationAction cancelled = numbered(3, ContinuationState::cancelled);
    cancelled.thread = ConversationRef::fromKey("chat-2");
    snapshot.actions = {pending, queued, cancelled};
    ASSERT_GT(json::encodeText(snapshot).size(), 0x100000u);

    const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
    ASSERT_TRUE(bounded.chats);
    EXPECT_EQ(bounded.omittedChats, static_cast<std::int64_t>(5000 - bounded.chats->size()));
    EXPECT_LT(json::encodeText(bounded).size(), 0x100000u / 2);
    std::vector<std::string> kept;
    for (const CodexThreadState& chat : *bounded.chats)
        kept.push_back(chat.id);
    // The chats with work are kept in their places; of the others the newest, in their order.
    ASSERT_GT(kept.size(), 100u);
    EXPECT_EQ(kept[0], "chat-0");
    EXPECT_EQ(kept[1], "chat-1");
    EXPECT_EQ(kept[2], "chat-" + std::to_string(5000 - (kept.size() - 2)));
    EXPECT_EQ(kept.back(), "chat-4999");
}

} // namespace
} // namespace corvane::historyBoundTests
