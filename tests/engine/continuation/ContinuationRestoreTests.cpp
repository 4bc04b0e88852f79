/*
 * Checks what the engine makes of a journal that already holds records when it starts. Tests seed
 * the journal file, call start(), then compare the published snapshot with the records on disk.
 * Whatever start() should see must be appended before it, and the clock is moved in between where
 * a date stamped by the restore has to differ from a journaled one. A second start() over the same
 * file shows that a restore leaves nothing to repeat. LongJournalTest does the same with thousands
 * of records, enough for the start to compact the file.
 */
#include "domain/json/Codec.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <iterator>

namespace corvane::testing::continuationRestoreTests {
namespace {

using ::testing::ElementsAre;

class ContinuationRestoreTest : public ContinuationEngineFixture {};

TEST_F(ContinuationRestoreTest, AdoptsTheConfigurationRecordedLastAndActivationJournalsEachChange) {
    ContinuationConfiguration first = initial();
    first.retryMinutes = 7;
    ContinuationConfiguration last = initial();
    last.retryMinutes = 9;
    last.stopped = true;
    last.paused = true;
    // The pause ends 600 seconds ahead and this test does not advance the clock, so the pause can
    // only go through an activation, not by running out.
    last.pauseUntil = clock.now().advanced(600);
    journal().configure(first);
    journal().configure(last);
    journal().append(planned(1, "chat-a")); // a later record that carries no configuration

    start();
    EXPECT_EQ(snapshot().configuration, last);
    // Reads the journal again at each call, so the count follows what activation appends: 2
    // seeded, then 3, 4 and 5.
    const auto configurations = [&] {
        std::vector<ContinuationConfiguration> found;
        for (const auto& record : records()) {
            if (record.configuration)
                found.push_back(*record.configuration);
        }
        return found;
    };
    ASSERT_EQ(configurations().size(), 2U); // the migration adds none to a journal that has one

    // With no word on pausing, only the stop is lifted; the pause and its deadline stay as
    // journaled.
    run(io, engine->activateForApp(std::nullopt));
    ContinuationConfiguration expected = last;
    expected.stopped = false;
    EXPECT_EQ(snapshot().configuration, expected);
    EXPECT_EQ(configurations().back(), expected);

    // An explicit false ends the pause and takes the deadline with it.
    run(io, engine->activateForApp(false));
    expected.paused = false;
    expected.pauseUntil.reset();
    EXPECT_EQ(snapshot().configuration, expected);
    EXPECT_EQ(configurations().size(), 4U);

    // Pausing this way sets no deadline: pauseUntil was reset above and must stay empty.
    run(io, engine->activateForApp(true));
    expected.paused = true;
    EXPECT_EQ(snapshot().configuration, expected);
    EXPECT_EQ(configurations().size(), 5U);
}

TEST_F(ContinuationRestoreTest, AnEmptyJournalStartsFromTheInitialConfigurationRecordedOnce) {
    start();
    EXPECT_EQ(snapshot().configuration, initial());
    // The start itself journals the initial configuration, so a later start finds one to adopt.
    const auto all = records();
    EXPECT_EQ(std::ranges::count_if(all, [](const auto& record) { return record.configuration.has_value(); }),
              1);
}

TEST_F(ContinuationRestoreTest, ASendInterruptedDuringSubmissionComesBackUncertainOnce) {
    // Submitted 5 seconds before it is journaled and restored 30 seconds later: the new date is
    // now, while submittedAt must still lie 35 seconds back.
    ContinuationAction interrupted = submitted(1, "chat-a", ContinuationState::dispatching, 5);
    journal().append(interrupted);
    clock.advance(30);

    start();
    const ContinuationAction restored = published(uuid(1));
    EXPECT_EQ(restored.state, ContinuationState::uncertain);
    EXPECT_EQ(restored.reason,
              "Corvane restarted during submission. Check the chat; this attempt will not be replayed.");
    EXPECT_EQ(restored.date, clock.now());
    EXPECT_EQ(restored.submittedAt, interrupted.submittedAt);
    EXPECT_EQ(actions().front().id, uuid(1)); // its fresh date puts it first
    const auto all = records();
    // The interrupted record and the one that marks it uncertain, so the change is journaled
    // exactly once.
    EXPECT_EQ(std::ranges::count_if(all, [](const auto& record) { return record.action.has_value(); }), 2);

    // An uncertain action is no longer mid-submission, so the second start has nothing to write.
    // The clock moves first because a needless rewrite would then show as a new date.
    const std::string before = journalBytes();
    clock.advance(30);
    start();
    EXPECT_EQ(journalBytes(), before);
    EXPECT_EQ(published(uuid(1)), restored);
}

// The snapshots handed out hold every message whole, and hold it once between them, so that a
// journal of long pending messages costs about its own size however many snapshots are kept.
TEST_F(ContinuationRestoreTest, EverySnapshotHoldsTheWholeMessagesAndSharesThemWithTheOthers) {
    ContinuationAction pending = planned(1, "chat-a");
    pending.message = std::string(200 * 1024, 'm');
    ContinuationAction interrupted = submitted(2, "chat-b", ContinuationState::dispatching, 5);
    interrupted.message = std::string(200 * 1024, 'n');
    interrupted.deliveryMessage = "[CORVANE-DISPATCH:X]\n" + interrupted.message.str();
    journal().append(pending);
    journal().append(interrupted);

    start();
    // Both snapshots stay alive through the comparison of addresses below; the address of a freed
    // text could be used again and match by chance.
    const WorkerSnapshot shown = snapshot();
    const WorkerSnapshot arriving = snapshot();
    for (const ContinuationAction& journaled : {pending, interrupted}) {
        const auto inShown = std::ranges::find(shown.actions, journaled.id, &ContinuationAction::id);
        const auto inArriving = std::ranges::find(arriving.actions, journaled.id, &ContinuationAction::id);
        ASSERT_NE(inShown, shown.actions.end());
        ASSERT_NE(inArriving, arriving.actions.end());
        EXPECT_EQ(inShown->message, journaled.message);
        EXPECT_EQ(inShown->deliveryMessage, journaled.deliveryMessage);
        EXPECT_EQ(inShown->messageBytes, std::nullopt);
        // Equal text would not be enough here: the same address proves that both snapshots refer
        // to one stored string.
        EXPECT_EQ(&inShown->message.str(), &inArriving->message.str());
        if (journaled.deliveryMessage) {
            EXPECT_EQ(&inShown->deliveryMessage->str(), &inArriving->deliveryMessage->str());
        }
    }
}

TEST_F(ContinuationRestoreTest, OnlyARetryCancelledByTheDisableSwitchAndNeverSentIsRestored) {
    // `restored` follows from three conditions together: the reason is exactly one of the two
    // disable texts, a failure ID is present, and submittedAt is empty.
    struct Case {
        const char* name;
        const char* reason;
        bool failureID;
        bool submitted;
        bool restored;
    };
    // The first two cases meet every condition. The others break one each: a trailing space, a
    // recorded submission, a missing failure ID, a different reason.
    const Case cases[] = {
        {"disabled", "Automatic continuation disabled", true, false, true},
        {"disabled before submission", "Automatic continuation disabled before submission", true, false,
         true},
        {"trailing space", "Automatic continuation disabled ", true, false, false},
        {"submitted", "Automatic continuation disabled", true, true, false},
        {"owner send", "Automatic continuation disabled", false, false, false},
        {"cancelled by owner", "Cancelled by owner", true, false, false},
    };
    unsigned n = 0;
    for (const Case& each : cases) {
        ++n;
        ContinuationAction action =
            planned(n, "chat-" + std::to_string(n), ContinuationState::cancelled,
                    each.failureID ? std::optional<std::string>("failure-1") : std::nullopt);
        action.reason = each.reason;
        // Still 10 seconds ahead when the engine starts, so an empty retryAt afterwards means that
        // the restore cleared it, not that it had passed.
        action.retryAt = clock.now().advanced(15);
        if (each.submitted)
            action.submittedAt = clock.now().advanced(-100);
        journal().append(action);
    }
    clock.advance(5);
    start();
    n = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const ContinuationAction action = published(uuid(++n));
        if (each.restored) {
            EXPECT_EQ(action.state, ContinuationState::waiting);
            EXPECT_EQ(action.reason, "Unsent retry restored after automatic resuming was disabled");
            EXPECT_EQ(action.retryAt, std::nullopt);
            EXPECT_EQ(action.date, clock.now());
        } else {
            EXPECT_EQ(action.state, ContinuationState::cancelled);
            EXPECT_EQ(action.reason, each.reason);
        }
    }
}

TEST_F(ContinuationRestoreTest, AJournalOfAnotherCodexHomeFailsConstruction) {
    // Path and user are those of the engine and only the Codex home differs, so the refusal rests
    // on that alone.
    ContinuationJournal(paths.continuationJournal(), ::getuid(), codexHome + "-other", clock)
        .configure(initial());
    EXPECT_THROW(start(), Refusal);
}

} // namespace
} // namespace corvane::testing::continuationRestoreTests

namespace corvane::testing::continuationRestoreTests {
namespace {

// A journal that thousands of settled actions made long, written directly as the engine would
// have appended it.
class LongJournalTest : public ContinuationRestoreTest {
protected:
    // The configuration goes through the journal first, then each action is added as one JSON
    // line. Owner and Codex home must be the engine's own, as a journal of another home fails the
    // start. The stream closes on return, so the file is complete before start() reads it.
    void write(const std::vector<ContinuationAction>& actions) {
        journal().configure(initial());
        std::ofstream file(paths.continuationJournal(), std::ios::app);
        for (const ContinuationAction& action : actions) {
            const ContinuationJournal::Record record{
                .owner = ::getuid(), .codexHome = codexHome, .action = action, .date = action.date};
            file << json::encodeText(record) << '\n';
        }
    }
    std::size_t lines() const { return static_cast<std::size_t>(std::ranges::count(journalBytes(), '\n')); }
};

TEST_F(LongJournalTest, ARestartAfterCompactionRestoresTheSamePendingAndInFlightActions) {
    std::vector<ContinuationAction> history;
    // The 3000 failures are spread over 40 chats, and a higher n is newer. The latest failure of
    // each chat is therefore among n = 2961 to 3000; chat-1, for example, ends with 2961.
    for (unsigned n = 1; n <= 3000; ++n) {
        ContinuationAction settled = planned(n, "chat-" + std::to_string(n % 40),
                                             ContinuationState::cancelled, "failure-" + std::to_string(n));
        settled.date = clock.now().advanced(-100000.0 + n);
        history.push_back(settled);
    }
    // Older than all of that: the actions a restart needs whatever their age.
    const auto old = [&](ContinuationAction action) {
        // The oldest settled action lies 99999 seconds back, so these come before all of them, and
        // keeping only the newest records would lose them.
        action.date = clock.now().advanced(-200000);
        return action;
    };
    history.push_back(old(planned(5001, "chat-p")));                                      // pending
    history.push_back(old(submitted(5002, "chat-d", ContinuationState::dispatching, 9))); // cut off mid-send
    history.push_back(old(submitted(5003, "chat-q", ContinuationState::queued, 9)));
    ContinuationAction disabled = old(planned(5004, "chat-w", ContinuationState::cancelled, "failure-w"));
    disabled.reason = "Automatic continuation disabled";
    history.push_back(disabled);
    ContinuationAction history1 = old(planned(5005, "chat-q", ContinuationState::cancelled));
    history.push_back(history1); // of a conversation with a send in flight
    // The only failure of a conversation not seen for long: the record that keeps it from being
    // armed again.
    history.push_back(old(planned(5006, "chat-old", ContinuationState::cancelled, "failure-old")));
    write(history);
    const std::size_t before = lines();

    start();
    const std::vector<ContinuationAction> first = actions();
    // More than 3000 lines were written, so over half of them must have gone.
    EXPECT_LT(lines(), before / 2) << "the journal was compacted";
    const auto unsettled = [](const std::vector<ContinuationAction>& actions) {
        std::vector<ContinuationAction> found;
        std::ranges::copy_if(actions, std::back_inserter(found),
                             [](const ContinuationAction& action) { return !action.isSettled(); });
        return found;
    };
    // The four are 5001 pending, 5002 now uncertain, 5003 queued, and 5004, which was journaled as
    // cancelled but comes back waiting.
    ASSERT_EQ(unsettled(first).size(), 4u);
    EXPECT_EQ(published(uuid(5002)).state, ContinuationState::uncertain);
    EXPECT_EQ(published(uuid(5004)).state, ContinuationState::waiting);
    EXPECT_EQ(published(uuid(5005)).state, ContinuationState::cancelled);
    // Each conversation's latest failure keeps its action, so it is never armed again.
    for (unsigned n = 2961; n <= 3000; ++n)
        EXPECT_EQ(published(uuid(n)).failureID, "failure-" + std::to_string(n));
    EXPECT_EQ(published(uuid(5006)).failureID, "failure-old");
    EXPECT_EQ(std::ranges::count(first, uuid(1), &ContinuationAction::id), 0) << "old history is gone";

    const std::string compacted = journalBytes();
    clock.advance(60);
    start();
    EXPECT_EQ(actions(), first);
    EXPECT_EQ(unsettled(actions()), unsettled(first));
    // Compares only the prefix: the second start may append, but it may not rewrite or reorder
    // what compaction kept.
    EXPECT_EQ(journalBytes().substr(0, compacted.size()), compacted) << "kept records stay as they were";
}

} // namespace
} // namespace corvane::testing::continuationRestoreTests
