/*
 * Checks the lists and the status text that ContinuationViews derives from an optional worker
 * snapshot. Actions are split into unsent ones by due date and sent ones in snapshot order, and
 * chats from Codex and Cursor are merged, sorted and looked up by key. Two tests use one view as
 * the yardstick for another: soonestPending has to equal a cut of pendingActions, and
 * chatsWithKeys a filter over chats. An absent snapshot gives empty lists.
 */
#include "app/continuation/ContinuationViews.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "domain/text/Text.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvane::continuationViewsTests {
namespace {

ContinuationAction actionOf(unsigned id, ContinuationState state, double due) {
    ContinuationAction action = samples::action("thread-" + std::to_string(id), Date{due});
    action.id = samples::uuid(id);
    action.state = state;
    return action;
}

// Reads the number back from the thread key that actionOf built: "thread-" is 7 characters, so
// "thread-12" gives 12. A key with no digits there makes stoul throw.
std::vector<unsigned> idsOf(const std::vector<ContinuationAction>& actions) {
    std::vector<unsigned> ids;
    for (const ContinuationAction& action : actions)
        ids.push_back(static_cast<unsigned>(std::stoul(action.thread.key().substr(7))));
    return ids;
}

CodexThreadState chat(std::string id, std::optional<std::string> name = std::nullopt) {
    return CodexThreadState{.id = ConversationRef::fromKey(id), .name = std::move(name)};
}

TEST(ContinuationViews, SplitsTheActionsIntoUnsentByDueDateAndSentInSnapshotOrder) {
    using enum ContinuationState;
    WorkerSnapshot snapshot;
    snapshot.actions = {actionOf(1, pending, 300), actionOf(2, queued, 100),  actionOf(3, pending, 200),
                        actionOf(4, resumed, 50),  actionOf(5, waiting, 150), actionOf(6, pending, 200),
                        actionOf(7, uncertain, 10)};
    // Waiting counts as unsent along with pending. Action 5 is due at 150 and comes first; 3 and 6
    // tie at 200 and stay in snapshot order; 1 follows at 300.
    EXPECT_EQ(idsOf(ContinuationViews::pendingActions(snapshot)), (std::vector<unsigned>{5, 3, 6, 1}));
    // An uncertain action counts as sent. Action 7 is due at 10, before the others, yet stays last
    // because this list ignores due dates.
    EXPECT_EQ(idsOf(ContinuationViews::dispatchedActions(snapshot)), (std::vector<unsigned>{2, 4, 7}));
    EXPECT_TRUE(ContinuationViews::pendingActions(std::nullopt).empty());
    EXPECT_TRUE(ContinuationViews::dispatchedActions(std::nullopt).empty());
}

TEST(ContinuationViews, SoonestPendingListsTheHeadOfThePendingOrderAndCountsTheRest) {
    using enum ContinuationState;
    // Ties on the due date, a later action due before an earlier one, and sent actions between.
    WorkerSnapshot snapshot;
    snapshot.actions = {actionOf(1, pending, 300), actionOf(2, queued, 100),  actionOf(3, pending, 200),
                        actionOf(4, resumed, 50),  actionOf(5, waiting, 150), actionOf(6, pending, 200),
                        actionOf(7, pending, 200), actionOf(8, waiting, 100), actionOf(9, pending, 400)};
    const std::vector<ContinuationAction> all = ContinuationViews::pendingActions(snapshot);
    // Seven of the nine actions are unsent, so the limits run from 0 to 8: nothing listed, cuts
    // inside the three-way tie at 200, exactly all of them, and one more than there are.
    for (std::size_t limit = 0; limit <= all.size() + 1; ++limit) {
        const ContinuationViews::PendingHead head =
            ContinuationViews::soonestPending(snapshot.actions, limit);
        const std::size_t listed = std::min(limit, all.size());
        EXPECT_EQ(idsOf(head.listed), idsOf({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(listed)}))
            << "limit " << limit;
        EXPECT_EQ(head.more, all.size() - listed) << "limit " << limit;
    }
    EXPECT_EQ(ContinuationViews::soonestPending({}, 3), ContinuationViews::PendingHead{});
}

TEST(ContinuationViews, ListsEachChatOnceSortedByNameAsAFileBrowserDoes) {
    WorkerSnapshot snapshot;
    // The id "shared" is in both the Codex and the Cursor list and must come out once. "Chat 10"
    // against "Chat 2" shows that digits compare as numbers, since plain text order would put 10
    // first.
    snapshot.chats = {chat("codex-b", "Chat 10"), chat("shared", "Codex wins"), chat("codex-a", "Chat 2"),
                      chat("Chat 3")};
    snapshot.cursor = CursorSnapshot{};
    snapshot.cursor->chats = {chat("shared", "Cursor loses"), chat("cursor-a", "chat 2")};
    std::vector<std::string> ids;
    for (const CodexThreadState& each : ContinuationViews::chats(snapshot))
        ids.push_back(each.id.key());
    // Equal names ("Chat 2", "chat 2") keep the Codex-first order; an unnamed chat sorts by its id.
    EXPECT_EQ(ids, (std::vector<std::string>{"codex-a", "cursor-a", "Chat 3", "codex-b", "shared"}));
    EXPECT_TRUE(ContinuationViews::chats(std::nullopt).empty());
    EXPECT_TRUE(ContinuationViews::chats(WorkerSnapshot{}).empty());
}

TEST(ContinuationViews, ChatsWithKeysAreThoseOfAllChatsWithAKeyWithoutCaseInTheirOrder) {
    WorkerSnapshot snapshot;
    // Ids that differ only in case, such as "codex-b" and "Codex-B", stay separate chats in the
    // merged list, while a key matches both of them.
    snapshot.chats = {chat("codex-b", "Zed"), chat("shared", "Codex wins"), chat("CODEX-A", "Chat 2"),
                      chat("codex-a", "Chat 1"), chat("other", "Other")};
    snapshot.cursor = CursorSnapshot{};
    snapshot.cursor->chats = {chat("shared", "Cursor loses"), chat("Codex-B")};
    std::vector<ConversationRef> keys;
    for (const char* key : {"codex-a", "Codex-b", "shared", "absent"})
        keys.push_back(ConversationRef::fromKey(key));
    std::vector<CodexThreadState> expected;
    for (const CodexThreadState& each : ContinuationViews::chats(snapshot)) {
        if (std::ranges::any_of(keys, [&](const ConversationRef& key) {
                return text::lowercased(key.key()) == text::lowercased(each.id.key());
            }))
            expected.push_back(each);
    }
    // "codex-a" and "Codex-b" match two chats each, "shared" matches one after merging and
    // "absent" none: 2 + 2 + 1 = 5. The check keeps the comparison below from passing on two empty
    // lists.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(ContinuationViews::chatsWithKeys(snapshot, keys), expected);
    for (const ConversationRef& key : keys) {
        // Looking a name up in the filtered list has to give the same answer as in the full one,
        // also for a key that no chat has. That is what lets a caller pass the smaller list.
        EXPECT_EQ(DashboardPresentation::chatName(key, ContinuationViews::chatsWithKeys(snapshot, keys), {}),
                  DashboardPresentation::chatName(key, ContinuationViews::chats(snapshot), {}))
            << key.key();
    }
    EXPECT_TRUE(ContinuationViews::chatsWithKeys(snapshot, {}).empty());
    EXPECT_TRUE(ContinuationViews::chatsWithKeys(std::nullopt, keys).empty());
}

TEST(ContinuationViews, StatusLine) {
    // The variants are copies that differ from their source in one field. Paused is copied from
    // off, so its case shows that the pause is reported ahead of the disabled setting.
    WorkerSnapshot watching;
    watching.configuration.enabled = true;
    watching.lastScan = Date{10};
    watching.chats = {chat("a")};
    WorkerSnapshot none = watching;
    // An absent chat list, unlike an absent scan time, still reads as watching, with a count of 0.
    none.chats.reset();
    WorkerSnapshot unscanned = watching;
    unscanned.lastScan.reset();
    WorkerSnapshot off = watching;
    off.configuration.enabled = false;
    WorkerSnapshot paused = off;
    paused.configuration.paused = true;
    struct Case {
        const char* name;
        std::optional<WorkerSnapshot> snapshot;
        bool connected;
        std::optional<std::string> issue;
        std::string line;
    };
    // The issue text is shown when the worker is not connected, even though a snapshot is there,
    // and when there is no snapshot, even though it is connected. With neither a snapshot nor an
    // issue the starting text remains.
    for (const Case& each : {
             Case{"one chat", watching, true, std::nullopt, "Watching 1 desktop chat"},
             Case{"no chats", none, true, std::nullopt, "Watching 0 desktop chats"},
             Case{"not scanned yet", unscanned, true, std::nullopt, "Finding desktop chats…"},
             Case{"automatic resumes off", off, true, std::nullopt, "Automatic resumes are off"},
             Case{"paused, also when off", paused, true, std::nullopt, "Paused"},
             Case{"not connected, with a snapshot", watching, false, "worker gone", "worker gone"},
             Case{"connected, without a snapshot", std::nullopt, true, "Codex setup needs attention: x",
                  "Codex setup needs attention: x"},
             Case{"nothing yet", std::nullopt, false, std::nullopt, "Starting Codex controller…"},
         }) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(ContinuationViews::statusLine(each.snapshot, each.connected, each.issue), each.line);
    }
}

} // namespace
} // namespace corvane::continuationViewsTests
