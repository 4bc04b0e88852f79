#include "domain/json/Codec.hpp"
#include "domain/worker/ControlReply.hpp"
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
    snapshot.chats = std::vector<CodexThreadState>{CodexThreadState{.id = ConversationRef::fromKey("a")}};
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
                  snapshot.actions[index].message.str().substr(0, HistoryBound::listedMessageBytes));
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

// The actions of a snapshot, pending, due in an order of their own: action n is due at a time
// that a step through the numbers gives, so neither the list's order nor its reverse is the due
// order.
WorkerSnapshot pendingSnapshot(unsigned count, std::size_t messageBytes) {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    for (unsigned n = 0; n < count; ++n) {
        ContinuationAction made = numbered(n + 1, ContinuationState::pending, std::string(messageBytes, 'p'));
        made.due = Date{1000.0 + static_cast<double>((n * 7919u) % count)};
        snapshot.actions.push_back(std::move(made));
    }
    return snapshot;
}

// Unsettled actions that do not fit the frame even by their listed beginnings are all listed
// cut further where that is enough, and otherwise the next due are listed and the rest counted;
// the answer always fits the frame.
TEST(HistoryBound, UnsettledActionsBeyondTheFrameAreCutFurtherOrTheNextDueListedAndTheRestCounted) {
    struct Case {
        const char* name;
        unsigned count;
        std::size_t messageBytes;
        bool allListed;
    };
    const Case cases[] = {
        {"600 of 5,000 bytes", 600, 5000, true},
        {"800 of 100 KB", 800, 100000, true},
        {"8,000 of 10 bytes", 8000, 10, false},
        {"3,000 of 5,000 bytes", 3000, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerSnapshot snapshot = pendingSnapshot(c.count, c.messageBytes);
        ASSERT_GT(json::encodeText(snapshot).size(), HistoryBound::frameBytes);

        const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
        EXPECT_LE(json::encodeText(bounded).size(),
                  HistoryBound::frameBytes - HistoryBound::replyMarginBytes);
        const std::size_t listed = bounded.actions.size();
        EXPECT_EQ(listed == c.count, c.allListed) << listed << " listed";
        EXPECT_EQ(bounded.omittedUnsettledActions,
                  listed == c.count ? std::nullopt : std::optional<std::int64_t>(c.count - listed));
        EXPECT_EQ(bounded.omittedActions, std::nullopt);
        // All of them in the snapshot's order; or else the first action, then the next due, next
        // due first.
        std::vector<ContinuationAction> expected = snapshot.actions;
        if (listed < c.count) {
            std::ranges::sort(expected.begin() + 1, expected.end(), {}, &ContinuationAction::due);
            expected.resize(listed);
        }
        EXPECT_EQ(idsOf(bounded.actions), idsOf(expected));
        // Every message listed by a beginning of the same length, its whole length beside it when cut.
        for (const ContinuationAction& action : bounded.actions) {
            EXPECT_EQ(action.message, std::string(action.message.size(), 'p'));
            EXPECT_EQ(action.message.size(), bounded.actions.front().message.size());
            EXPECT_GE(action.message.size(), std::min(c.messageBytes, HistoryBound::listingCuts.back()));
            const bool cut = action.message.size() < c.messageBytes;
            EXPECT_EQ(action.messageBytes, cut ? std::optional<std::int64_t>(c.messageBytes) : std::nullopt);
        }
    }
}

// The action listed first (the one a schedule just made) is listed whatever its due time, and
// those in flight or awaiting review before any still to be sent, the history after them; the
// Cursor part lists the Cursor chats' actions as the snapshot does, and leaves out those it
// leaves out.
TEST(HistoryBound, TheLatestActionAndThoseInFlightAreListedFirstAndTheCursorPartAgrees) {
    WorkerSnapshot snapshot = pendingSnapshot(6000, 200);
    snapshot.actions.front().due = Date{999999}; // due last
    const ContinuationAction cancelled = numbered(7002, ContinuationState::cancelled);
    snapshot.actions.insert(snapshot.actions.begin() + 1, cancelled);
    ContinuationAction unresolved = numbered(7001, ContinuationState::uncertain);
    unresolved.executionFinishedAt.reset();
    snapshot.actions.push_back(unresolved);
    // The Cursor part lists the first action and the one due last after it.
    const auto dueLast = std::ranges::max_element(snapshot.actions.begin() + 2, snapshot.actions.end() - 1,
                                                  {}, &ContinuationAction::due);
    snapshot.cursor.emplace();
    snapshot.cursor->actions = {snapshot.actions.front(), *dueLast};

    const WorkerSnapshot bounded = HistoryBound::apply(snapshot);
    ASSERT_TRUE(bounded.omittedUnsettledActions);
    EXPECT_LE(json::encodeText(bounded).size(), HistoryBound::frameBytes - HistoryBound::replyMarginBytes);
    ASSERT_GE(bounded.actions.size(), 2u);
    EXPECT_EQ(bounded.actions[0].id, snapshot.actions.front().id);
    EXPECT_EQ(bounded.actions[1].id, unresolved.id);
    EXPECT_EQ(bounded.actions.back(), cancelled);
    std::vector<ContinuationAction> cursorExpected;
    for (const ContinuationAction& action : snapshot.cursor->actions) {
        const auto found = std::ranges::find(bounded.actions, action.id, &ContinuationAction::id);
        if (found != bounded.actions.end())
            cursorExpected.push_back(*found);
    }
    EXPECT_EQ(bounded.cursor->actions, cursorExpected);
    EXPECT_EQ(cursorExpected.size(), 1u) << "the one due last is left out of both lists";
}

// The bound puts the snapshot's text together from the texts it measured its parts by; what it
// sends is what the bounded snapshot encodes to, whatever it left out or cut, and the reply that
// carries it is the reply's own encoding.
TEST(HistoryBound, TheTextItSendsIsTheEncodingOfTheBoundedSnapshot) {
    struct Case {
        const char* name;
        WorkerSnapshot snapshot;
    };
    WorkerSnapshot plain{.configuration = {}, .heartbeat = Date{1.5}};
    WorkerSnapshot withParts = plain;
    withParts.issue = "A \"quoted\" sentence / with é, a tab\tand a line\nfeed";
    withParts.chats = std::vector<CodexThreadState>{
        CodexThreadState{.id = ConversationRef::fromKey("a"), .name = "Ünïcode / \"chat\""},
        CodexThreadState{.id = ConversationRef::fromKey("thread-1")}};
    withParts.actions = {numbered(1, ContinuationState::pending, "Go \"on\" / now"),
                         numbered(2, ContinuationState::resumed, std::string(300000, 'r')),
                         numbered(3, ContinuationState::cancelled)};
    withParts.cursor.emplace();
    // An action of `actions`, a settled one left out of them, and ones found only here.
    withParts.cursor->actions = {withParts.actions[0], withParts.actions[1],
                                 numbered(40, ContinuationState::pending),
                                 numbered(41, ContinuationState::cancelled)};
    withParts.omittedChats = 3; // a count the engine never sets is replaced by the bound's
    WorkerSnapshot emptyChats = plain;
    emptyChats.chats.emplace();
    emptyChats.cursor.emplace();
    const Case cases[] = {
        {"nothing listed", plain},
        {"empty lists", emptyChats},
        {"every part, some left out", withParts},
        {"unsettled actions counted", pendingSnapshot(8000, 10)},
        {"unsettled actions cut", pendingSnapshot(800, 100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedSnapshot encoded = HistoryBound::encode(c.snapshot);
        EXPECT_EQ(encoded.text(), json::encodeText(encoded.snapshot()));
        EXPECT_EQ(encoded.snapshot(), HistoryBound::apply(c.snapshot));
        EXPECT_EQ(ControlReply::textCarrying(encoded),
                  json::encodeText(ControlReply{.snapshot = encoded.snapshot()}));
    }
}

TEST(HistoryBound, ChatsAreHeldToTheirShareNewestFirstKeepingEveryChatWithWork) {
    // About 217 bytes each, as a large Codex history gives.
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{1}};
    snapshot.chats.emplace();
    for (unsigned n = 0; n < 5000; ++n) {
        snapshot.chats->push_back(CodexThreadState{
            .id = ConversationRef::fromKey("chat-" + std::to_string(n)),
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
        kept.push_back(chat.id.key());
    // The chats with work are kept in their places; of the others the newest, in their order.
    ASSERT_GT(kept.size(), 100u);
    EXPECT_EQ(kept[0], "chat-0");
    EXPECT_EQ(kept[1], "chat-1");
    EXPECT_EQ(kept[2], "chat-" + std::to_string(5000 - (kept.size() - 2)));
    EXPECT_EQ(kept.back(), "chat-4999");
}

} // namespace
} // namespace corvane::historyBoundTests
