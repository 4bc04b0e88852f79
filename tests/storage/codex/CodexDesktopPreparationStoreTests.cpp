/*
 * Tests the history of Codex chat preparations through the store's own calls: a receipt is
 * reserved, marked as opened or failed, and finally staged when reconcile finds its conversation.
 * Builders make receipts and matching chats from a number, so an expected value can be rebuilt
 * instead of stored. StoreFolder gives each test its own file and lets it check that a call which
 * refuses or finds nothing to do leaves that file untouched.
 */
#include "platform/files/CanonicalPath.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/codex/CodexDesktopPreparationStore.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/storage/StoreTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::codexDesktopPreparationStoreTests {
namespace {

namespace fs = std::filesystem;
using Receipts = std::vector<CodexDesktopPreparation>;
using samples::uuid;
using testing::contentOf;
using testing::failureOf;

// The times follow one another: made at 1000, opened at 1005, answered at 1010 and checked at
// 1600.
const Date madeAt{1000};
const Date checkedAt{1600};
// The prefix comes from failureOf(), so the kind of refusal is checked together with its sentence.
const std::string unfinished =
    "unavailable: Finish the prepared test message in Codex before preparing another chat";

// The receipt `n` for samples::account(1) in "/srv/app", opened 5 s after it was made.
CodexDesktopPreparation receipt(unsigned n) {
    CodexDesktopPreparation made = CodexDesktopPreparation::make(
        uuid(n), samples::account(1), "/srv/app", "fp", "1.0", {"old-chat"}, madeAt, platform::canonicalPath);
    made.openedAt = madeAt.advanced(5);
    return made;
}

// Adding 500 gives each receipt its own conversation: receipt 1 gets conversation 501, and
// receipts 100 to 198 get 600 to 698.
CodexDesktopPreparation staged(unsigned n) {
    CodexDesktopPreparation done = receipt(n);
    done.stagedConversationID = samples::uuid(500 + n).lowercaseText();
    return done;
}

// A new desktop conversation `n` of the receipts' account that answered the staging prompt.
CodexWorkState chat(unsigned n, const CodexDesktopPreparation& receipt) {
    // Account, owner, workspace, home and executable are copied from the receipt, so the chat
    // matches that receipt and differs from others only by its id. The message belongs to the
    // latest turn and is dated after the receipt was opened.
    const std::string id = uuid(n).lowercaseText();
    CodexThreadState thread{.id = ConversationRef::fromKey(id)};
    thread.latestTurn = "turn-1";
    thread.messages = {{"turn-1", std::string(CodexDesktopPreparation::message), madeAt.advanced(10)}};
    thread.identity = AgentTargetIdentity{AgentProvider::codex,
                                          AgentExecutionSurface::desktop,
                                          receipt.nativeAccountID,
                                          id,
                                          receipt.owner,
                                          receipt.workspace,
                                          receipt.home,
                                          receipt.executable};
    thread.accountContextID = receipt.accountID;
    return CodexWorkState{.thread = thread,
                          .workspace = receipt.workspace,
                          .phase = CodexWorkState::Phase::completed,
                          .finalResponse = std::string(CodexDesktopPreparation::reply)};
}

struct StoreFolder {
    // The folder has to be declared before the store, because members are initialised in order and
    // the store's path is built from the folder.
    testing::TemporaryDirectory folder;
    CodexDesktopPreparationStore store{folder / "codex-desktop-preparations.json"};

    // Writes the list straight to the file, past the checks of reserve(). Tests can so start from
    // histories that reserve() would not build, such as two receipts with one id.
    void plant(const Receipts& receipts) const { OwnedSnapshotFile<Receipts>(store.path()).write(receipts); }
    // What the call threw, after checking that it left the file byte for byte as it was.
    std::string refusalOf(const std::function<void()>& call) const {
        // A missing file counts as empty text, so a call on an empty store is also caught if it
        // creates a file with content.
        const std::string before = fs::exists(store.path()) ? contentOf(store.path()) : "";
        const std::string failure = failureOf(call);
        EXPECT_EQ(fs::exists(store.path()) ? contentOf(store.path()) : "", before) << "the file changed";
        return failure;
    }
};

TEST(CodexDesktopPreparationStore, AReservationIsStoredOnceAndItsIdentityNeverChanges) {
    const StoreFolder files;
    EXPECT_TRUE(files.store.read().empty());
    EXPECT_TRUE(files.store.reserve(receipt(1)));
    EXPECT_FALSE(files.store.reserve(receipt(1)));
    // The id and the identity fields stay the same, so reserve() returns false. The read
    // afterwards shows that the first receipt's date, baseline and progress were kept and not
    // overwritten.
    CodexDesktopPreparation later = receipt(1);
    later.date = madeAt.advanced(60);
    later.baselineConversationIDs.clear();
    later.openedAt.reset();
    EXPECT_FALSE(files.store.reserve(later)) << "dates, baselines and progress are not part of the identity";
    EXPECT_EQ(files.store.read(), Receipts{receipt(1)});

    using Change = std::function<void(CodexDesktopPreparation&)>;
    // Each change alters a single identity field and keeps the id. The store therefore finds the
    // stored receipt and has to refuse, where an equal identity only gives false.
    const Change changes[] = {
        [](auto& r) { r.accountID = uuid(2); },   [](auto& r) { r.home = "/home/me/.codex-2"; },
        [](auto& r) { r.owner = 502; },           [](auto& r) { r.executable = "/usr/local/bin/codex"; },
        [](auto& r) { r.nativeAccountID = "x"; }, [](auto& r) { r.workspace = "/srv/other"; },
        [](auto& r) { r.fingerprint = "fp2"; },   [](auto& r) { r.appVersion = "1.1"; },
    };
    for (const Change& change : changes) {
        CodexDesktopPreparation changed = receipt(1);
        change(changed);
        EXPECT_EQ(files.refusalOf([&] { files.store.reserve(changed); }),
                  "invalid: Codex chat setup identity changed");
    }
}

TEST(CodexDesktopPreparationStore, AnUnfinishedReceiptHoldsBackTheNextUntilItIsStaged) {
    const StoreFolder files;
    ASSERT_TRUE(files.store.reserve(receipt(1)));
    EXPECT_EQ(files.refusalOf([&] { files.store.reserve(receipt(2)); }), unfinished);
    // A recorded failure does not finish the receipt: the next reservation is still refused with
    // the same sentence. Only staging lets it through.
    files.store.failed(uuid(1), "Codex did not open the chat");
    EXPECT_EQ(files.refusalOf([&] { files.store.reserve(receipt(2)); }), unfinished);

    // The chat is given twice, as a work state and as an id in the set of stopped conversations,
    // since reconcile needs both to accept it.
    files.store.reconcile(uuid(1), std::vector{chat(600, receipt(1))}, {uuid(600).lowercaseText()},
                          checkedAt);
    CodexDesktopPreparation expected = receipt(1);
    expected.stagedConversationID = uuid(600).lowercaseText();
    EXPECT_EQ(files.store.read(), Receipts{expected}) << "staged, with its issue cleared";
    EXPECT_TRUE(files.store.reserve(receipt(2)));
}

TEST(CodexDesktopPreparationStore, TheHistoryHoldsAtMost100Receipts) {
    const StoreFolder files;
    // The planted receipts are all staged, so none of them holds back the reservation and only the
    // count matters. With 99 planted, the next one makes exactly 100.
    Receipts history;
    for (unsigned n = 0; n < 99; ++n)
        history.push_back(staged(100 + n));
    files.plant(history);
    EXPECT_TRUE(files.store.reserve(receipt(1)));
    EXPECT_EQ(files.store.read().size(), 100u);

    // The hundredth receipt is now planted as staged, replacing the unstaged one reserved above.
    // Otherwise the refusal would be the one about an unfinished message and would say nothing of
    // the limit.
    history.push_back(staged(1));
    files.plant(history);
    EXPECT_EQ(files.refusalOf([&] { files.store.reserve(receipt(2)); }),
              "unavailable: Review the retained Codex setup history");
}

TEST(CodexDesktopPreparationStore, ReconcileStagesOnlyTheOneAcceptedConversation) {
    const StoreFolder files;
    ASSERT_TRUE(files.store.reserve(receipt(1)));
    // The issue is recorded first so that the check near the end can show that staging clears it.
    files.store.failed(uuid(1), "Codex did not answer");
    const std::set<std::string> stopped{uuid(600).lowercaseText(), uuid(601).lowercaseText()};
    const std::vector both{chat(600, receipt(1)), chat(601, receipt(1))};
    // An empty text from refusalOf() means that the call threw nothing, and refusalOf() itself
    // checks that the file stayed the same.
    const auto unchanged = [&](const std::function<void()>& call) { EXPECT_EQ(files.refusalOf(call), ""); };

    // Both chats match and both have stopped, so there is no single answer and the receipt stays
    // unstaged.
    unchanged([&] { files.store.reconcile(uuid(1), both, stopped, checkedAt); });
    unchanged([&] { files.store.reconcile(uuid(1), {}, stopped, checkedAt); });
    // An id without a receipt is passed over in silence here, whereas opened() and failed() refuse
    // it.
    unchanged([&] { files.store.reconcile(uuid(9), std::vector{both.front()}, stopped, checkedAt); });
    unchanged(
        [&] { files.store.reconcile(uuid(1), std::vector{both.front()}, {}, checkedAt); }); // still running

    // Only one of the two has stopped natively.
    files.store.reconcile(uuid(1), both, {uuid(601).lowercaseText()}, checkedAt);
    // Conversation 600 was still running in that call, which left 601 as the only candidate.
    const CodexDesktopPreparation result = files.store.read().front();
    EXPECT_EQ(result.stagedConversationID, uuid(601).lowercaseText());
    EXPECT_EQ(result.issue, std::nullopt);
    // Conversation 600 would now qualify alone, but a staged receipt keeps the conversation it
    // has.
    unchanged([&] { files.store.reconcile(uuid(1), std::vector{both.front()}, stopped, checkedAt); });
}

TEST(CodexDesktopPreparationStore, OpenedAndFailedActOnTheFirstReceiptWithTheirId) {
    const StoreFolder files;
    EXPECT_EQ(files.refusalOf([&] { files.store.opened(uuid(1), checkedAt); }),
              "invalid: Codex setup receipt is missing");
    EXPECT_EQ(files.refusalOf([&] { files.store.failed(uuid(1), "x"); }),
              "invalid: Codex setup receipt is missing");

    // The second receipt shares the id and differs in its fingerprint, so the final comparison
    // shows which of the two was changed. It has to be planted, because reserve() refuses a known
    // id with another identity.
    CodexDesktopPreparation second = staged(1);
    second.fingerprint = "outside edit";
    files.plant({staged(1), second});
    files.store.opened(uuid(1), checkedAt);
    files.store.failed(uuid(1), "Codex did not open the chat");
    // The opening time moves from 1005 to 1600, so opened() replaces an earlier time. The issue is
    // added although the receipt is already staged, and the staged conversation stays.
    CodexDesktopPreparation first = staged(1);
    first.openedAt = checkedAt;
    first.issue = "Codex did not open the chat";
    EXPECT_EQ(files.store.read(), (Receipts{first, second}));
}

} // namespace
} // namespace corvane::codexDesktopPreparationStoreTests
