// The approval scheduler's modes: pause, timed pause, sleep, mute and configuration.
#include "SchedulerScript.hpp"

#include <gtest/gtest.h>

namespace corvane::testing_scheduler::approvalSchedulerModesTests {
namespace {

// A step gives a time, an event, the effects expected and, where Lines is given, the prompts then
// listed. A pause declines a waiting hook prompt, while a screen prompt stays listed as held and
// causes no effect. Resuming starts a full countdown, not the rest of the old one: a resume at 200
// gives 200 + 5 = 205. An approval in flight is not withdrawn, so its prompt shows as held once
// sent arrives.
const std::vector<Script> pauseScripts = {
    {"AnIndefinitePauseDeclinesHookPromptsAndHoldsScreenPrompts",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {0, arrive(hook("h1", tabB)), {}, Lines{"h1 counting 5", "s1 counting 5"}},
         {1,
          pauseIndefinitely(),
          {"decline h1", "record 1 h1: Left for you — Paused"},
          Lines{"s1 held paused"}},
         {2,
          scan({screen("s1", tabA), screen("s2", tabA)}, {tabA}),
          {},
          Lines{"s1 held paused", "s2 held paused"}},
         {3, arrive(hook("h2", tabB)), {"decline h2", "record 2 h2: Left for you — Paused"}},
         {100, tick(), {}},
         {200, resume(), {}, Lines{"s1 counting 205", "s2 counting 205"}},
     }},
    {"AnApprovalInFlightFinishesAndIsThenHeld",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.2, pauseIndefinitely(), {}, Lines{"s1 approving #1 since 5 in flight"}},
         {5.5, sent("s1"), {}, Lines{"s1 held paused"}},
         {6, scan({screen("s1", tabA)}, {tabA}), {}},
         {7, resume(), {}, Lines{"s1 counting 12"}},
         {12, tick(), {"approve s1 #1"}},
     }},
    {"APromptHeldByThePauseThatGoesAwayWasAnsweredElsewhere",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.5, sent("s1"), {}},
         {6, pauseIndefinitely(), {}, Lines{"s1 held paused"}},
         {7, scan({}, {tabA}), {"record 1 s1: Answered elsewhere"}, Lines{}},
     }},
    {"PromptsLeftToTheUserAreNeverReleased",
     {
         {0, scan({screen("q1", tabA, PromptFamily::question)}, {tabA}), {}},
         {1, pauseIndefinitely(), {}},
         {2, suspend(), {}},
         {3, wake(), {}},
         {4, resume(), {}, Lines{"q1 held needsYou"}},
         {10, tick(), {}, Lines{"q1 held needsYou"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Pause, SchedulerScript, ::testing::ValuesIn(pauseScripts), scriptName);

// The end of a timed pause is acted on by a tick. At 59.9 the hold stands; the tick at 60 lifts it
// and starts a countdown to 65 without approving in the same step. An end that is already past,
// such as pauseUntil(1) given at 2, still holds s1 and the newly scanned s2 until the tick at
// 2.25, from which both count to 7.25.
const std::vector<Script> timedPauseScripts = {
    {"ATimedPauseEndingInsideATickReleasesIntoFreshCountdowns",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {1, pauseUntil(60), {}, Lines{"s1 held paused"}},
         {59.9, tick(), {}},
         {60, tick(), {}, Lines{"s1 counting 65"}},
         {64.9, tick(), {}},
         {65, tick(), {"approve s1 #1"}},
     }},
    {"APauseWhoseInstantHasPassedHoldsUntilTheNextTick",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {2, pauseUntil(1), {}, Lines{"s1 held paused"}},
         {2.1,
          scan({screen("s1", tabA), screen("s2", tabA)}, {tabA}),
          {},
          Lines{"s1 held paused", "s2 held paused"}},
         {2.25, tick(), {}, Lines{"s1 counting 7.25", "s2 counting 7.25"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(TimedPause, SchedulerScript, ::testing::ValuesIn(timedPauseScripts), scriptName);

// Sleep and pause can overlap, and a held prompt keeps the reason it was first held for: s1 stays
// paused when sleep begins, while s2, first seen during sleep, is held as suspended. Lifting one
// of the two hands the hold over to the other, so waking during a pause turns s2 to paused, and
// resuming during sleep turns s1 to suspended. A countdown starts again only when neither is left,
// as at 4 + 5 = 9.
const std::vector<Script> sleepScripts = {
    {"SleepDeclinesHookPromptsAndHoldsScreenPromptsUntilTheWake",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {0, scan({screen("s1", tabB)}, {tabB}), {}},
         {1,
          suspend(),
          {"decline h1", "record 1 h1: Left for you — This computer went to sleep"},
          Lines{"s1 held suspended"}},
         {2,
          scan({screen("s1", tabB), screen("s2", tabB)}, {tabB}),
          {},
          Lines{"s1 held suspended", "s2 held suspended"}},
         {100, wake(), {}, Lines{"s1 counting 105", "s2 counting 105"}},
     }},
    {"SleepWhilePausedKeepsEachPromptsFirstHold",
     {
         {0, pauseIndefinitely(), {}},
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {1, suspend(), {}, Lines{"s1 held paused"}},
         {2,
          scan({screen("s1", tabA), screen("s2", tabA)}, {tabA}),
          {},
          Lines{"s1 held paused", "s2 held suspended"}},
         {3, wake(), {}, Lines{"s1 held paused", "s2 held paused"}},
         {4, resume(), {}, Lines{"s1 counting 9", "s2 counting 9"}},
     }},
    {"ResumingWhileAsleepWaitsForTheWake",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {1, pauseIndefinitely(), {}},
         {2, suspend(), {}},
         {3, resume(), {}, Lines{"s1 held suspended"}},
         {50, wake(), {}, Lines{"s1 counting 55"}},
     }},
    {"AScreenAnswerSentDuringSleepIsHeld",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.1, suspend(), {}},
         {5.2, sent("s1"), {}, Lines{"s1 held suspended"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Sleep, SchedulerScript, ::testing::ValuesIn(sleepScripts), scriptName);

// A tick that comes long after the one its owner planned: the program was stopped meanwhile, and
// its countdowns were frozen on screen where no one could cancel them.
const std::vector<Script> stallScripts = {
    {"AStallLongerThanTheCountdownStartsEveryCountdownAgain",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {0, arrive(hook("h1", tabB)), {}, Lines{"h1 counting 5", "s1 counting 5"}},
         {30, overdueTick(25), {}, Lines{"h1 counting 35", "s1 counting 35"}},
         {35, tick(), {"approve h1 #1", "approve s1 #1"}},
         {35, sent("h1"), {"record 1 h1: Approved"}},
     }},
    {"ASentScreenAnswerCountsDownAgainAfterAStall",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.5, sent("s1"), {}, Lines{"s1 approving #1 since 5.5"}},
         {40, overdueTick(28.5), {}, Lines{"s1 counting 45"}},
         {45, tick(), {"approve s1 #1"}},
     }},
    {"ATickLateByNoMoreThanTheCountdownEndsItAsUsual",
     {
         {0, arrive(hook("h1", tabB)), {}},
         {0, scan({screen("q1", tabA, PromptFamily::question)}, {tabA}), {}},
         {10,
          overdueTick(5),
          {"approve h1 #1"},
          Lines{"h1 approving #1 since 10 in flight", "q1 held needsYou"}},
         {40, overdueTick(30), {}, Lines{"h1 approving #1 since 10 in flight", "q1 held needsYou"}},
     }},
    {"AStallStartsNoCountdownAgainThatItsHookWouldNotWaitFor",
     {
         {0, arrive(hook("h1", tabA), 15), {}},
         {0, arrive(hook("h2", tabB)), {}, Lines{"h1 counting 5", "h2 counting 5"}},
         {10,
          overdueTick(8),
          {"decline h1 for want of time",
           "record 1 h1: Left for you — The countdown would end after the hook's deadline"},
          Lines{"h2 counting 15"}},
     }},
};
// The argument of overdueTick is how late the tick comes: due at 5 and run at 30, it is 25 late.
// Only lateness above the countdown's 5 seconds counts as a stall, so a tick 5 late still
// approves. A stall also takes a sent screen answer back to counting, with its attempts numbered
// from 1 again, but leaves approvals in flight and held questions alone. In the last script h1
// waits until 15 and a new countdown from 10 would end just then, so h1 is declined.
INSTANTIATE_TEST_SUITE_P(Stall, SchedulerScript, ::testing::ValuesIn(stallScripts), scriptName);

// Muting ends prompts that are counting and keeps later ones on that surface out: a hook prompt is
// declined and recorded, a screen prompt found by a scan is passed over without a record. An
// approval in flight runs to its answer first. For h1 that answer settles it as Approved; for s1,
// sent does not yet show that the answer took, so the mute ends it there. A failed answer stays
// listed with its reason, muted or not.
const std::vector<Script> muteScripts = {
    {"MuteEndsThePromptsOfTheSurface",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {0, arrive(hook("h1", tabB)), {}},
         {1, mute(tabA), {"record 1 s1: Left for you — Session muted"}},
         {2, mute(tabB), {"decline h1", "record 2 h1: Left for you — Session muted"}, Lines{}},
         {3, arrive(hook("h2", tabB)), {"decline h2", "record 3 h2: Left for you — Session muted"}},
         {4, scan({screen("s1", tabA)}, {tabA}), {}, Lines{}},
         {5, unmute(tabA), {}},
         // No quiet mark: the prompt that still shows comes back as a new one.
         {6, scan({screen("s1", tabA)}, {tabA}), {}, Lines{"s1 counting 11"}},
     }},
    {"MuteWaitsForAnApprovalInFlight",
     {
         {0, arrive(hook("h1", tabA)), {}},
         {0, scan({screen("s1", tabB)}, {tabB}), {}},
         {5, tick(), {"approve h1 #1", "approve s1 #1"}},
         {5.1, mute(tabA), {}},
         {5.1,
          mute(tabB),
          {},
          Lines{"h1 approving #1 since 5 in flight", "s1 approving #1 since 5 in flight"}},
         {5.2, sent("h1"), {"record 1 h1: Approved"}},
         {5.3, sent("s1"), {"record 2 s1: Left for you — Session muted"}, Lines{}},
     }},
    {"AFailedApprovalOnAMutedSurfaceStaysForTheUser",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5.1, mute(tabA), {}},
         {5.2, failed("s1", "The session closed"), {}, Lines{"s1 held needsYou: The session closed"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Mute, SchedulerScript, ::testing::ValuesIn(muteScripts), scriptName);

// A running countdown keeps the deadline it started with: s1 still ends at 5, while s2, seen at 2
// under the new setting, ends at 12. The attempt limit is read when a retry is due. The second
// answer is sent at 11, so that moment is 17, and the limit of 1 set at 12 then stops a third try.
// The message gives the 2 tries made, not the limit.
const std::vector<Script> configureScripts = {
    {"ANewCountdownAppliesOnlyToLaterCountdowns",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {1, configure({.countdown = 10, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3}), {}},
         {2,
          scan({screen("s1", tabA), screen("s2", tabB)}, {tabA, tabB}),
          {},
          Lines{"s1 counting 5", "s2 counting 12"}},
     }},
    {"LoweringMaxAttemptsHoldsAtTheNextRetryDecision",
     {
         {0, scan({screen("s1", tabA)}, {tabA}), {}},
         {5, tick(), {"approve s1 #1"}},
         {5, sent("s1"), {}},
         {11, tick(), {"approve s1 #2"}},
         {11, sent("s1"), {}},
         {12, configure({.countdown = 5, .confirmWindow = 6, .maxAttempts = 1, .leaseGrace = 3}), {}},
         {17, tick(), {}, Lines{"s1 held needsYou: Still showing after 2 tries"}},
     }},
};
INSTANTIATE_TEST_SUITE_P(Configure, SchedulerScript, ::testing::ValuesIn(configureScripts), scriptName);

} // namespace
} // namespace corvane::testing_scheduler::approvalSchedulerModesTests
