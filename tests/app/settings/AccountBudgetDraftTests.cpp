/*
 * Tests the draft behind the allowance policy form: the user edits a ceiling text and a switch,
 * commit() turns them into a budget, and a write function stores it. ScriptedWrite takes the place
 * of that function, recording calls and holding or failing them on demand. The tests follow the
 * draft through success, failure, edits and commits made during a write, and budgets received from
 * elsewhere. All of it runs on one io_context, so the order of steps is fixed by when a test
 * drains it.
 */
#include "app/AccountBudgetDraft.hpp"
#include "domain/core/Error.hpp"
#include "tests/app/runtime/RuntimeFakes.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane::accountBudgetDraftTests {
namespace {

using testing::drain;
using testing::run;
namespace asio = boost::asio;

// A budget with a single weekly cap, the shape that most tests here compare against.
AccountBudget weekly(double percent, bool included = true) {
    return AccountBudget{
        .includedOnlyConfirmed = included,
        .caps = {AllowanceCap{.durationMinutes = AllowanceCap::weeklyMinutes, .percent = percent}}};
}

// The write the dashboard would give the editor: it records each call, may hold a call until the
// test opens it, and fails while `failure` is set.
struct ScriptedWrite {
    // A write carries the new budget together with the saved one it was based on, which lets the
    // storing side notice that the policy has changed in between.
    struct Call {
        AccountBudget proposed;
        AccountBudget expected;
    };
    std::vector<Call> calls;
    std::optional<std::string> failure;
    std::unique_ptr<testing::Gate> gate; // every call waits for it while set

    AccountBudgetDraft::Write function() {
        // The function refers to this object, so it must outlive every draft that uses it. The
        // budgets come in by value, which keeps them alive in the coroutine while it waits.
        return [this](AccountBudget proposed, AccountBudget expected) -> asio::awaitable<void> {
            // Recorded before the wait, so a test can count a call that is still held.
            calls.push_back({std::move(proposed), std::move(expected)});
            if (gate)
                co_await gate->wait();
            // Looked at after the gate, so what counts is the value of failure when the write
            // resumes and not when it began.
            if (failure)
                throw Error(*failure);
        };
    }
};

struct AccountBudgetDraftFixture : ::testing::Test {
    asio::io_context io;
    ScriptedWrite write;
    // Declared after write because its initialiser calls write.function().
    AccountBudgetDraft draft{weekly(50), write.function(), "en_US"};

    // Starts a commit that waits in the write until the returned gate is opened.
    testing::Gate& commitHeld() {
        // The gate stays in place once opened, so a further pass goes through it without stopping.
        // The returned reference is valid until the next call replaces the gate.
        write.gate = std::make_unique<testing::Gate>();
        testing::spawn(io, draft.commit());
        drain(io);
        // Confirms that the commit has got as far as the write and did not end early, for example
        // on a refused ceiling.
        EXPECT_TRUE(draft.saving().get());
        return *write.gate;
    }
};

TEST_F(AccountBudgetDraftFixture, OnlyAPercentFromOneToHundredInCLocaleSyntaxIsWritten) {
    struct Case {
        std::string text;
        std::optional<double> written;
    };
    // Exponents and a leading plus are accepted, so "1e2" gives 100. Hexadecimal is refused for
    // its form and not its size: "0x1p5" would be 32, well inside the range. Spaces on either side
    // are refused too.
    const std::vector<Case> cases{{"1", 1},      {"100", 100},  {"99.5", 99.5}, {"0", {}},    {"0.5", {}},
                                  {"101", {}},   {"", {}},      {"fifty", {}},  {"inf", {}},  {"nan", {}},
                                  {" 50", {}},   {"50 ", {}},   {"50,5", {}},   {"1e2", 100}, {"0X32", {}},
                                  {"0x1p5", {}}, {"-0x10", {}}, {"+75", 75}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.text);
        // A fresh recorder and draft for each text, so that no call or saved value carries over
        // from the case before.
        ScriptedWrite recorded;
        AccountBudgetDraft edited(weekly(50), recorded.function(), "en_US");
        edited.editCap(entry.text);
        run(io, edited.commit());
        if (entry.written) {
            ASSERT_EQ(recorded.calls.size(), 1u);
            EXPECT_EQ(recorded.calls[0].proposed, weekly(*entry.written));
            EXPECT_EQ(recorded.calls[0].expected, weekly(50));
            EXPECT_EQ(edited.message().get(), "Saved");
            EXPECT_EQ(edited.saved().get(), weekly(*entry.written));
        } else {
            EXPECT_TRUE(recorded.calls.empty());
            EXPECT_EQ(edited.error().get(), std::string(AccountBudgetDraft::invalidCapMessage));
            EXPECT_EQ(edited.message().get(), "Not saved");
            EXPECT_TRUE(edited.dirty().get());
            // The refused text stays in the field so that the user can correct it.
            EXPECT_EQ(edited.cap().get(), entry.text);
        }
    }
}

// While editing, "50.0" counts as a change from "50". Only the commit compares the numbers, finds
// 50 equal to the saved 50 and ends without calling the write.
TEST_F(AccountBudgetDraftFixture, TheSameNumberWrittenOtherwiseEndsSavedWithNothingWritten) {
    EXPECT_EQ(draft.cap().get(), "50");
    draft.editCap("50.0");
    EXPECT_EQ(draft.message().get(), "Editing");
    EXPECT_TRUE(draft.dirty().get());
    run(io, draft.commit());
    EXPECT_TRUE(write.calls.empty());
    EXPECT_EQ(draft.message().get(), "Saved");
    EXPECT_FALSE(draft.dirty().get());
    EXPECT_FALSE(draft.error().get());
}

TEST_F(AccountBudgetDraftFixture, TheCeilingTextFollowsTheLocaleWithoutGrouping) {
    EXPECT_EQ(AccountBudgetDraft::capText(weekly(99.5), "de_DE"), "99,5");
    EXPECT_EQ(AccountBudgetDraft::capText(weekly(99.5), "en_US"), "99.5");
    EXPECT_EQ(AccountBudgetDraft::capText(weekly(1000), "en_US"), "1000");
    // A budget without caps shows an empty field and not a zero.
    EXPECT_EQ(AccountBudgetDraft::capText(AccountBudget{}, "en_US"), "");

    // A comma shown for the locale is refused until retyped with a point; the switch flipped with
    // it shows the saved flag again, since nothing was saved.
    AccountBudgetDraft german(weekly(99.5), write.function(), "de_DE");
    german.editIncluded(false);
    // Fails although the user never touched the ceiling: the field was filled with "99,5", and
    // commits read only a decimal point.
    run(io, german.commit());
    EXPECT_TRUE(write.calls.empty());
    EXPECT_EQ(german.message().get(), "Not saved");
    EXPECT_TRUE(german.included().get());
    german.editCap("99.5");
    // Flipped once more because the refused commit put the switch back to the saved flag.
    german.editIncluded(false);
    run(io, german.commit());
    ASSERT_EQ(write.calls.size(), 1u);
    EXPECT_EQ(write.calls[0].proposed, weekly(99.5, false));
}

TEST_F(AccountBudgetDraftFixture, CommitsDuringAWriteMakeOneFurtherPassAfterItSucceeds) {
    draft.editCap("60");
    testing::Gate& held = commitHeld();
    EXPECT_EQ(draft.message().get(), "Saving\u2026");
    draft.editCap("70");
    EXPECT_EQ(draft.message().get(), "Saving earlier change\u2026");
    // The three requests are remembered as one flag and not counted, so a single further pass
    // answers them all.
    for (int commit = 0; commit < 3; ++commit)
        testing::spawn(io, draft.commit());
    drain(io);
    EXPECT_TRUE(draft.commitAgain().get());
    ASSERT_EQ(write.calls.size(), 1u);
    held.open();
    drain(io);
    ASSERT_EQ(write.calls.size(), 2u);
    EXPECT_EQ(write.calls[1].proposed, weekly(70));
    // The second pass builds on what the first one stored: expected is 60 and no longer the 50 the
    // draft began with.
    EXPECT_EQ(write.calls[1].expected, weekly(60));
    EXPECT_EQ(draft.saved().get(), weekly(70));
    EXPECT_EQ(draft.message().get(), "Saved");
    EXPECT_FALSE(draft.dirty().get());
}

TEST_F(AccountBudgetDraftFixture, CommitsDuringAFailingWriteMakeNoFurtherPass) {
    draft.editCap("60");
    write.failure = "The allowance policy changed elsewhere. Review the saved value and retry.";
    // failure is already set, but the write throws only after the gate opens, which leaves time to
    // ask for more commits.
    testing::Gate& held = commitHeld();
    testing::spawn(io, draft.commit());
    testing::spawn(io, draft.commit());
    drain(io);
    held.open();
    drain(io);
    // The two commits asked for meanwhile are dropped with the failure, so a refused value is not
    // sent again unasked.
    EXPECT_EQ(write.calls.size(), 1u);
    EXPECT_EQ(draft.message().get(), "Not saved");
    // A fixed opening sentence followed by the text of the thrown error.
    EXPECT_EQ(draft.error().get(), "Couldn\u2019t save. Your previous policy is still in use. The allowance "
                                   "policy changed elsewhere. Review the saved value and retry.");
    // The saved value remains the old one while the field keeps the user's 60, so the draft is
    // still dirty and can be committed again.
    EXPECT_EQ(draft.saved().get(), weekly(50));
    EXPECT_EQ(draft.cap().get(), "60");
    EXPECT_TRUE(draft.dirty().get());
}

TEST_F(AccountBudgetDraftFixture, AnEditDuringAWriteSurvivesItsSuccess) {
    draft.editIncluded(false);
    testing::Gate& held = commitHeld();
    draft.editIncluded(true); // the user's newer value
    held.open();
    drain(io);
    // The write stores the flag as it was when the commit began. The newer true then differs from
    // the saved false, so the draft stays dirty.
    EXPECT_EQ(draft.saved().get(), weekly(50, false));
    EXPECT_TRUE(draft.dirty().get());
    EXPECT_TRUE(draft.included().get());
    EXPECT_EQ(draft.message().get(), "Editing \u00b7 previous change saved");
}

TEST_F(AccountBudgetDraftFixture, AFailedWriteIsRetriedWithItsFlagUntilTheSwitchChanges) {
    draft.editIncluded(false);
    write.failure = "Transport failed";
    run(io, draft.commit());
    EXPECT_TRUE(draft.included().get()); // the switch shows the saved flag again
    // The switch goes back to the saved flag, so the rejected one survives only in this remembered
    // budget.
    EXPECT_EQ(draft.retryBudget().get(), weekly(50, false));
    EXPECT_EQ(draft.message().get(), "Not saved");

    // "Retry save": the failed flag with the current ceiling text.
    draft.editCap("40");
    write.failure.reset();
    run(io, draft.commit());
    ASSERT_EQ(write.calls.size(), 2u);
    // The two halves come from different places: false from the remembered budget, since the
    // switch shows true, and 40 from the text typed after the failure.
    EXPECT_EQ(write.calls[1].proposed, weekly(40, false));
    EXPECT_FALSE(draft.retryBudget().get());
    EXPECT_EQ(draft.saved().get(), weekly(40, false));

    // Flipping the switch forgets a failed flag.
    write.failure = "Transport failed";
    draft.editIncluded(true);
    run(io, draft.commit());
    // A new failure remembers the budget now proposed: the saved ceiling of 40 with the flag just
    // flipped to true.
    EXPECT_EQ(draft.retryBudget().get(), weekly(40, true));
    draft.editIncluded(false);
    EXPECT_FALSE(draft.retryBudget().get());
    // "Use saved policy" writes nothing and says what it did instead of "Saved"; a policy stored
    // elsewhere afterwards is taken without a word.
    const std::size_t written = write.calls.size();
    // Drops the pending edit, which leaves the draft clean; that is why the budget received next
    // is adopted and not reported as a conflict.
    draft.useSavedPolicy();
    EXPECT_EQ(draft.message().get(), AccountBudgetDraft::savedPolicyShownMessage);
    EXPECT_TRUE(draft.showingSavedPolicy());
    EXPECT_FALSE(draft.error().get());
    EXPECT_EQ(draft.cap().get(), "40");
    draft.receive(weekly(30));
    EXPECT_EQ(draft.cap().get(), "30");
    EXPECT_EQ(draft.message().get(), AccountBudgetDraft::savedPolicyShownMessage);
    // Neither showing the saved policy nor adopting a received one calls the write.
    EXPECT_EQ(write.calls.size(), written);
}

TEST_F(AccountBudgetDraftFixture, ABudgetWithoutCapsGetsItsFirstCapFromTheFirstCommit) {
    AccountBudgetDraft empty(AccountBudget{.includedOnlyConfirmed = true}, write.function(), "en_US");
    EXPECT_EQ(empty.cap().get(), "");
    empty.editCap("80");
    run(io, empty.commit());
    ASSERT_EQ(write.calls.size(), 1u);
    // The draft makes a new cap that sets only the percentage and leaves its other fields at their
    // defaults.
    EXPECT_EQ(write.calls[0].proposed,
              (AccountBudget{.includedOnlyConfirmed = true, .caps = {AllowanceCap{.percent = 80}}}));
}

TEST_F(AccountBudgetDraftFixture, AReceivedBudgetIsAdoptedWhenCleanAndReportedAsAConflictWhenDirty) {
    int capChanges = 0;
    const auto observed = draft.cap().changed().connect([&] { ++capChanges; });
    draft.receive(weekly(50));
    EXPECT_EQ(capChanges, 0); // an equal value notifies nobody
    // The draft is clean, so the received budget replaces both the saved value and the text shown.
    draft.receive(weekly(30));
    EXPECT_EQ(draft.cap().get(), "30");
    EXPECT_EQ(draft.saved().get(), weekly(30));
    EXPECT_FALSE(draft.error().get());

    draft.editCap("45");
    // The draft now holds an unsaved 45 on top of a saved 30.
    draft.receive(weekly(30)); // the base itself: nothing to report
    EXPECT_FALSE(draft.error().get());
    // 20 differs from the 30 that the edit was based on, so it is reported, but neither the user's
    // text nor the saved base is replaced.
    draft.receive(weekly(20));
    EXPECT_EQ(draft.error().get(), std::string(AccountBudgetDraft::conflictMessage));
    EXPECT_EQ(draft.cap().get(), "45");
    EXPECT_EQ(draft.saved().get(), weekly(30));

    // While a write runs, a report is only recorded; the draft ignores "Use saved policy".
    testing::Gate& held = commitHeld();
    // Comes in while the commit of 45 is held, so it lands in latest alone.
    draft.receive(weekly(10));
    draft.useSavedPolicy();
    EXPECT_EQ(draft.cap().get(), "45");
    EXPECT_EQ(draft.latest().get(), weekly(10));
    held.open();
    drain(io);
    // The finished write decides the saved value: 45, and not the 10 that was reported while it
    // ran.
    EXPECT_EQ(draft.saved().get(), weekly(45));
}

} // namespace
} // namespace corvane::accountBudgetDraftTests
