// The approval scheduler's prompt events: arrival, countdown, answers, scans, leases.
#include "SchedulerScript.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/WholeCommand.hpp"

#include <gtest/gtest.h>

namespace corvane::testing_scheduler::approvalSchedulerTests {
namespace {

// The deadline itself ends the countdown: nothing happens at 4.999 and the approval goes out at 5.
// A hook prompt is finished by the answer to its approval, be it sent, withheld or failed, whereas
// a sent screen prompt stays listed until a scan no longer shows it. Events that do not fit a
// prompt's state have no effect, such as sent at 2 while h1 still counts, or a cancel at 5.2 while
// it is in flight.
const std::vector<Script> countdownScripts = {
    {"ATickExactlyAtTheDeadlineApproves",
     {
         {0, arrive(hook("h1")), {}, Lines{"h1 counting 5"}},
         {4.999, tick(), {}},
         {5, tick(), {"approve h1 #1"}, Lines{"h1 approving #1 since 5 in flight"}},
         {5.25, tick(), {}},
         {5.3, sent("h1"), {"record 1 h1: Approved"}, Lines{}},
     }},
    {"HookAnswersEndTheirPrompts",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {0, arrive(hook("h2", tabB)), {}},
         {5, tick(), {"approve h1 #1", "approve h2 #1"}},
         {5.1, notShowing("h1"), {"record 1 h1: Answered elsewhere"}},
         {5.2, failed("h2", "The hook went away"), {"record 2 h2: Failed — The hook went away"}, Lines{}},
         {6, arrive(hook("h3", tabA)), {}},
         {7, hookEnded("h3"), {"record 3 h3: Answered elsewhere"}, Lines{}},
     }},
    // A hook prompt whose road kept its allow back is left to you with the road's reason; a screen
    // prompt said to have had its answer kept back still shows, and waits for you.
    {"AnAnswerKeptBackIsLeftToYou",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {0, scan({screen("s1", tabB)}, {tabB}), {}},
         {5, tick(), {"approve h1 #1", "approve s1 #1"}},
         {5.1, withheld("h1", "Paused"), {"record 1 h1: Left for you — Paused"}},
         {5.2, withheld("s1", "Paused"), {}, Lines{"s1 held needsYou: Paused"}},
     }},
    {"ApproveNowOverridesTheFamilyAndIsRecordedAsYours",
     {
         {0, scan({screen("q1", tabA, PromptFamily::question)}, {tabA}), {}, Lines{"q1 held needsYou"}},
         {1, approveNow("q1"), {"approve q1 #1"}},
         {1.5, sent("q1"), {}, Lines{"q1 approving #1 since 1.5"}},
         {2, scan({}, {tabA}), {"record 1 q1: Approved by you"}, Lines{}},
         {3, arrive(hook("h1", tabB)), {}},
         {4, approveNow("h1"), {"approve h1 #1"}},
         {4.5, sent("h1"), {"record 2 h1: Approved by you"}},
     }},
    {"AHookThatFoundNoPlaceIsLeftForYouUnlessItFoundOneAfterAll",
     {
         {0, arrive(hook("h1")), {}},
         {1, schedulerEvent::HookUnserved{hook("h1"), 1}, {}, Lines{"h1 counting 5"}},
         {2,
          schedulerEvent::HookUnserved{hook("h2"), 3},
          {"record 1 h2: Left for you — Too many prompts at once"},
          Lines{"h1 counting 5"}},
     }},
    {"RepeatedAndLateEventsChangeNothing",
     {
         {0, arrive(hook("h1")), {}},
         {1, arrive(hook("h1")), {}, Lines{"h1 counting 5"}},
         {2, sent("h1"), {}},
         {5, tick(), {"approve h1 #1"}},
         {5.1, approveNow("h1"), {}},
         {5.2, cancel("h1"), {}, Lines{"h1 approving #1 since 5 in flight"}},
         {5.3, sent("h1"), {"record 1 h1: Approved"}},
         {5.4, sent("h1"), {}},
         {5.5, hookEnded("h1"), {}},
         {6, scan({screen("s1", tabB)}, {tabB}), {}},
         {7, hookEnded("s1"), {}, Lines{"s1 counting 11"}},
     }},
    {"CancelDeclinesAHookPromptAndSuppressesAScreenPrompt",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {1, cancel("h1"), {"decline h1", "record 1 h1: Cancelled"}, Lines{}},
         {2, scan({screen("s1", tabB)}, {tabB}), {}},
         {3, cancel("s1"), {"record 2 s1: Cancelled"}},
         {4, scan({screen("s1", tabB)}, {tabB}), {}, Lines{}},
         {5, scan({}, {tabB}), {}},
         {6, scan({screen("s1", tabB)}, {tabB}), {}, Lines{"s1 counting 11"}},
     }},
    {"ObserveOnlyPromptsAreRecordedOnceAndStayListed",
     {
         {0, scan({screen("o1", tabA, PromptFamily::command, true)}, {tabA}), {}},
         {5, tick(), {"record 1 o1: Would approve"}, Lines{"o1 observed"}},
         {6, tick(), {}},
         {6, approveNow("o1"), {}},
         {7, scan({}, {tabA}), {}, Lines{}},
         {10, arrive(hook("o2", tabB, PromptFamily::command, true)), {}},
         {15, tick(), {"record 2 o2: Would approve", "decline o2"}, Lines{"o2 observed"}},
         {16, hookEnded("o2"), {"record 3 o2: Answered elsewhere"}, Lines{}},
     }},
    // A hook that stops waiting as its deadline comes (the tick that would have ended its countdown
    // came late) gave up for its deadline; before that, it went because its agent was answered.
    {"AHookThatGoesAtItsDeadlineWasNotAnsweredElsewhere",
     {
         {0, arrive(hook("h1", tabA), 6), {}},
         {0, arrive(hook("h2", tabB), 6), {}, Lines{"h1 counting 5", "h2 counting 5"}},
         {2, hookEnded("h1"), {"record 1 h1: Answered elsewhere"}},
         {5.6, hookEnded("h2"), {"record 2 h2: Left for you — The hook's deadline passed"}, Lines{}},
     }},
};
// Approving by hand works on a held question, but not on a prompt in flight or one that is only
// observed. A cancelled screen prompt stays suppressed while scans show it: s1 is passed over at
// 4, forgotten by the empty scan at 5 and counts to 11 when seen at 6. In the deadline script both
// hooks wait until 6; h2 goes at 5.6, within the last half second, so its deadline is given as the
// reason.
INSTANTIATE_TEST_SUITE_P(Countdown, SchedulerScript, ::testing::ValuesIn(countdownScripts), scriptName);

// Reasons for declining a hook prompt are tried in a fixed order: muted surface, family, pause,
// too little time. So q1 on a muted tab is declined as muted although it is a question, q2 during
// a pause is declined as a question, and h4, whose hook waits just 1 second, gets the plain
// decline with Paused instead of the one for want of time.
const std::vector<Script> hookArrivalScripts = {
    {"FamiliesThatStayWithTheUserAreDeclinedAtOnce",
     {
         {0,
          arrive(hook("p1", tabA, PromptFamily::planExit)),
          {"decline p1", "record 1 p1: Left for you — Leaving plan mode is yours to decide"}},
         {0,
          arrive(hook("f1", tabA, PromptFamily::folderTrust)),
          {"decline f1", "record 2 f1: Left for you — Trusting a folder is yours to decide"}},
         {0,
          arrive(hook("m1", tabA, PromptFamily::mcpServers)),
          {"decline m1", "record 3 m1: Left for you — Approving MCP servers is yours to decide"}},
         {0,
          arrive(hook("q1", tabA, PromptFamily::question)),
          {"decline q1", "record 4 q1: Left for you — The agent asked you a question"}},
         {0,
          arrive(hook("u1", tabA, PromptFamily::unrecognized)),
          {"decline u1", "record 5 u1: Left for you — Corvane does not recognise this prompt yet"},
          Lines{}},
         {0, arrive(hook("t1", tabA, PromptFamily::tool)), {}, Lines{"t1 counting 5"}},
     }},
    {"MutedComesFirstAndPausedLast",
     {
         {0, mute(tabA), {}},
         {1,
          arrive(hook("q1", tabA, PromptFamily::question)),
          {"decline q1", "record 1 q1: Left for you — Session muted"}},
         {2, pauseIndefinitely(), {}},
         {3,
          arrive(hook("q2", tabB, PromptFamily::question)),
          {"decline q2", "record 2 q2: Left for you — The agent asked you a question"}},
         {4, arrive(hook("c1", tabB)), {"decline c1", "record 3 c1: Left for you — Paused"}, Lines{}},
     }},
    {"AHookPromptArrivingWhileAsleepIsDeclinedAsPaused",
     {
         {0, suspend(), {}},
         {1, arrive(hook("c1")), {"decline c1", "record 1 c1: Left for you — Paused"}, Lines{}},
     }},
    {"ADeclinedHookPromptQuietsItsSurfaceUntilACompleteScanFindsItEmpty",
     {
         {0,
          arrive(hook("q1", tabA, PromptFamily::question)),
          {"decline q1", "record 1 q1: Left for you — The agent asked you a question"}},
         {1, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {2, partialScan({}, {tabA}), {}},
         {3, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {4, scan({}, {tabA}), {}},
         {5, scan({screen("s1", tabA)}, {tabA}), {}, Lines{"s1 counting 10"}},
     }},
    {"AHookPromptTakesOverFromACountingScreenPrompt",
     {
         {0, scan({screen("s1", tabA), screen("s2", tabB)}, {tabA, tabB}), {}},
         {1,
          arrive(hook("h1", tabA)),
          {"record 1 s1: Left for you — Handled by permission hook"},
          Lines{"s2 counting 5", "h1 counting 6"}},
         {2,
          scan({screen("s1", tabA), screen("s2", tabB)}, {tabA, tabB}),
          {},
          Lines{"s2 counting 5", "h1 counting 6"}},
     }},
    {"AHookPromptYieldsToAScreenAnswerUnderWay",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.2, arrive(hook("h1", tabA)), {"decline h1"}, Lines{"s1 approving #1 since 5 in flight"}},
         {5.5, sent("s1"), {}},
         {6, arrive(hook("h2", tabA)), {"decline h2"}},
         // No quiet mark: a new prompt on the surface is still taken in.
         {7,
          scan({screen("s1", tabA), screen("s2", tabA)}, {tabA}),
          {},
          Lines{"s1 approving #1 since 5.5", "s2 counting 12"}},
     }},
    // The hook waits for its answer no longer than its request's deadline; a countdown that would
    // not end half a second before it is not started. Every other reason comes first.
    {"AHookPromptWhoseCountdownWouldOutlastItsDeadlineIsDeclinedAtOnce",
     {
         {0,
          arrive(hook("h1", tabA), 3),
          {"decline h1 for want of time",
           "record 1 h1: Left for you — The countdown would end after the hook's deadline"}},
         {1,
          arrive(hook("h2", tabA), 5.5),
          {"decline h2 for want of time",
           "record 2 h2: Left for you — The countdown would end after the hook's deadline"},
          Lines{}},
         {2, arrive(hook("h3", tabB), 5.6), {}, Lines{"h3 counting 7"}},
         {3, pauseIndefinitely(), {"decline h3", "record 3 h3: Left for you — Paused"}},
         {4, arrive(hook("h4", tabB), 1), {"decline h4", "record 4 h4: Left for you — Paused"}, Lines{}},
     }},
};
// The second argument of arrive is how long the hook waits from its arrival. h2 comes at 1 and
// waits 5.5, so its countdown would end at 6, exactly half a second before 6.5, and that is still
// declined; h3 comes at 2, waits 5.6 and is let in, ending at 7 against 7.6. A hook prompt that
// yields to a screen answer under way gets a bare decline, with no record and no quiet mark on the
// surface.
INSTANTIATE_TEST_SUITE_P(HookArrival, SchedulerScript, ::testing::ValuesIn(hookArrivalScripts), scriptName);

// The confirm window runs 6 seconds from sent, not from the approval: sent at 5.5 leads to a retry
// at 11.5, sent at 12 to one at 18, and sent at 18.5 to giving up at 24.5. A prompt that vanishes
// inside the window is recorded as Approved. Once it is held for the user, vanishing counts as
// Answered elsewhere, even though answers were sent before.
const std::vector<Script> screenAnswerScripts = {
    {"AScreenPromptThatKeepsShowingIsRetriedThenLeftForYou",
     {
         {0, scan({screen("s1")}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.5, sent("s1"), {}, Lines{"s1 approving #1 since 5.5"}},
         {11.4, tick(), {}},
         {11.5, tick(), {"approve s1 #2"}, Lines{"s1 approving #2 since 11.5 in flight"}},
         {12, sent("s1"), {}},
         {18, tick(), {"approve s1 #3"}},
         {18.5, sent("s1"), {}},
         {24.5, tick(), {}, Lines{"s1 held needsYou: Still showing after 3 tries"}},
         {25, scan({screen("s1")}, {tabA}), {}},
         {40, tick(), {}, Lines{"s1 held needsYou: Still showing after 3 tries"}},
         {41, scan({}, {tabA}), {"record 1 s1: Answered elsewhere"}, Lines{}},
     }},
    {"AnAnswerThatTookIsRecordedAsApproved",
     {
         {0, scan({screen("s1")}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.5, sent("s1"), {}},
         {6, scan({}, {tabA}), {"record 1 s1: Approved"}, Lines{}},
     }},
    {"AFailedOrVanishedAnswer",
     {
         {0, scan({screen("s1", tabA), screen("s2", tabB)}, {tabA, tabB}), {}},
         {5, tick(), {"approve s1 #1", "approve s2 #1"}},
         {5.1, failed("s1", "The session closed"), {}},
         {5.2,
          notShowing("s2"),
          {"record 1 s2: Answered elsewhere"},
          Lines{"s1 held needsYou: The session closed"}},
     }},
    {"OnlyACompleteScanOfTheSourceOnACoveredSurfaceEndsAPrompt",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {1, partialScan({screen("s2", tabB)}, {tabA, tabB}), {}, Lines{"s1 counting 5", "s2 counting 6"}},
         {2, scan({}, {tabA}, SourceID::cursorScreens), {}},
         {3, scan({}, {tabA}), {"record 1 s1: Answered elsewhere"}, Lines{"s2 counting 6"}},
     }},
    {"PromptsAreListedByFirstSightingThenById",
     {
         {0, scan({screen("z", tabA)}, {tabA}), {}},
         {1,
          scan({screen("z", tabA), screen("b", tabB), screen("a", cursorChat)}, {tabA, tabB}),
          {},
          Lines{"z counting 5", "a counting 6", "b counting 6"}},
     }},
    {"ReviewGivesACursorDesktopPromptAFreshDecision",
     {
         {0, scan({desktop("d1")}, {cursorChat}, SourceID::cursorDesktop), {}},
         {0, scan({screen("s1")}, {tabA}), {}},
         {3, review("d1"), {}},
         {3, review("s1"), {}, Lines{"d1 counting 8", "s1 counting 5"}},
         {4, pauseIndefinitely(), {}},
         {5, review("d1"), {}, Lines{"d1 held paused", "s1 held paused"}},
     }},
    {"ASourceSwitchedOffEndsItsPrompts",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {0, scan({screen("s1", tabB)}, {tabB}), {}},
         {1,
          sourceOff(SourceID::hooks, "Hooks are off"),
          {"decline h1", "record 1 h1: Left for you — Hooks are off"}},
         {2,
          sourceOff(SourceID::iTermScreens, "iTerm2 is not running"),
          {"record 2 s1: Left for you — iTerm2 is not running"},
          Lines{}},
         {4.5, tick(), {}},
         // The hook's reservation has run out, but its surface is quiet until a scan finds it empty.
         {5, scan({screen("s2", tabA)}, {tabA, tabB}), {}, Lines{}},
         {6, scan({}, {tabA}), {}},
         {7, scan({screen("s2", tabA)}, {tabA}), {}, Lines{"s2 counting 12"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(ScreenAnswers, SchedulerScript, ::testing::ValuesIn(screenAnswerScripts),
                         scriptName);

const std::vector<Script> leaseScripts = {
    {"AReservationOutlivesItsHookPromptByTheGracePeriod",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {10, hookEnded("h1"), {"record 1 h1: Answered elsewhere"}},
         {12, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {12.9, tick(), {}},
         {12.95, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {13, tick(), {}},
         {13.5, scan({screen("s1", tabA)}, {tabA}), {}, Lines{"s1 counting 18.5"}},
     }},
    // Two hook prompts on one surface: the lease names the newer one. The older one ending must
    // not start the grace period of the lease the newer one still counts under.
    {"AnotherHookPromptEndingLeavesTheReservationStanding",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {1, arrive(hook("h2", tabA)), {}},
         {2, hookEnded("h1"), {"record 1 h1: Answered elsewhere"}},
         {5.5, tick(), {}},
         {5.6, scan({screen("s1", tabA)}, {tabA}), {}, Lines{"h2 counting 6"}},
         {6, tick(), {"approve h2 #1"}},
         {6.2, sent("h2"), {"record 2 h2: Approved"}},
         {9, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {9.2, tick(), {}},
         {9.5, scan({screen("s1", tabA)}, {tabA}), {}, Lines{"s1 counting 14.5"}},
     }},
};
// In the second script a grace period begun by h1 at 2 would be over at 5; the tick at 5.5 would
// then drop the reservation and the scan at 5.6 would list s1 beside h2. The real one begins when
// h2 is sent at 6.2 and ends at 9.2, so the scan at 9 finds the surface reserved and the one at
// 9.5 does not.
INSTANTIATE_TEST_SUITE_P(Leases, SchedulerScript, ::testing::ValuesIn(leaseScripts), scriptName);

TEST(ApprovalScheduler, StartsRunningAwakeAndEmpty) {
    // The numbers stand for countdown, confirm window, attempts and lease grace. The last two are
    // equal, so this test would not notice them being swapped.
    const ApprovalScheduler scheduler = numberedScheduler(SchedulerConfiguration{5, 6, 3, 3});
    EXPECT_EQ(scheduler.pause(), PauseState(pauseState::Running{}));
    EXPECT_TRUE(scheduler.muted().empty());
    EXPECT_TRUE(scheduler.prompts().empty());
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators between macro arguments.
    EXPECT_EQ(scheduler.configuration(), (SchedulerConfiguration{5, 6, 3, 3}));
}

// Compares whole effects where the scripts compare short lines, so the date, the wait and the
// whole command are checked too. One scheduler handles both prompts, which is why the second
// record has id 2.
TEST(ApprovalScheduler, RecordsCarryThePromptTheTimeAndTheWait) {
    ApprovalScheduler scheduler = numberedScheduler(SchedulerConfiguration{5, 6, 3, 3});
    AgentPrompt counting = hook("h1", tabA);
    counting.wholeCommand = WholeCommand{.text = "h1\nrm -f notes.txt", .moreLines = 1};
    const AgentPrompt question = hook("q1", tabB, PromptFamily::question);
    scheduler.handle(arrive(counting), at(100));
    // The hook ends 104.5 - 100 = 4.5 seconds after it arrived, before the countdown is over at
    // 105, so no approval has gone out and the record is the only effect.
    const auto ended = scheduler.handle(hookEnded("h1"), at(104.5));
    const auto declined = scheduler.handle(arrive(question), at(110));

    // Typed as SchedulerEffect, not as Record, so that the vector built from it below has the
    // element type that handle returns. Agent, channel and label are not set in this test and must
    // agree with what hook() fills in.
    const SchedulerEffect endedRecord = schedulerEffect::Record{ActivityEntry{
        .id = testing::numberedUuid(1),
        .date = Date{104.5},
        .agent = Agent::claudeCode,
        .channel = Channel::hook,
        .label = "Terminal",
        .summary = "h1",
        .family = PromptFamily::command,
        .outcome = outcome::AnsweredElsewhere{},
        .waited = 4.5,
        .wholeCommand = counting.wholeCommand,
    }};
    EXPECT_EQ(ended, std::vector{endedRecord});
    // The question is declined while its arrival is handled, so the wait is 0 and the date is the
    // arrival time. q1 was given no whole command, so that field is left out.
    const SchedulerEffect declinedRecord = schedulerEffect::Record{ActivityEntry{
        .id = testing::numberedUuid(2),
        .date = Date{110},
        .agent = Agent::claudeCode,
        .channel = Channel::hook,
        .label = "Terminal",
        .summary = "q1",
        .family = PromptFamily::question,
        .outcome = outcome::LeftForYou{"The agent asked you a question"},
        .waited = 0,
    }};
    // The order matters: the hook gets its decline before the record is made. Wrapping the first
    // element gives both the same type, without which the vector's element type could not be
    // deduced.
    EXPECT_EQ(declined, (std::vector{SchedulerEffect{schedulerEffect::Decline{question}}, declinedRecord}));
}

} // namespace
} // namespace corvane::testing_scheduler::approvalSchedulerTests
