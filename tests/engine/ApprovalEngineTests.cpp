#include "engine/approval/ApprovalEngine.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <exception>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::approvalEngineTests {
namespace {

using namespace corvane::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const SchedulerConfiguration configuration{
    .countdown = 5, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3};
const SourceID screens{"screens"};
const Surface tabA = surface::ITermSession{"A"};
const Surface tabB = surface::ITermSession{"B"};

// Test prompts carry their id as their summary, so an activity entry names its prompt.
AgentPrompt prompt(const std::string& id, const SourceID& source, Channel channel, const Surface& surface,
                   PromptFamily family = PromptFamily::command, bool observeOnly = false) {
    return AgentPrompt{.id = PromptID{id},
                       .source = source,
                       .agent = Agent::claudeCode,
                       .channel = channel,
                       .surface = surface,
                       .label = "Terminal",
                       .summary = id,
                       .family = family,
                       .observeOnly = observeOnly};
}

AgentPrompt hookPrompt(const std::string& id, const Surface& surface = tabA,
                       PromptFamily family = PromptFamily::command) {
    return prompt(id, SourceID::hooks, Channel::hook, surface, family);
}

AgentPrompt screenPrompt(const std::string& id, const Surface& surface = tabB) {
    return prompt(id, screens, Channel::screen, surface);
}

ScanReport scan(std::vector<AgentPrompt> visible, const SourceID& source = screens) {
    ScanReport report{.source = source, .visible = std::move(visible), .covered = {tabB}, .complete = true};
    for (const AgentPrompt& seen : report.visible)
        report.covered.insert(seen.surface);
    return report;
}

// The fixture's clocks `seconds` after they started: the wall clock at that date, the
// continuous clock 1000 s on.
ClockReading reading(double seconds) {
    return ClockReading{Date{seconds}, 1000 + seconds};
}

// "h1: Approved", "s1: Left for you — Corvane quit".
std::vector<std::string> describe(const std::vector<ActivityEntry>& entries) {
    std::vector<std::string> lines;
    for (const ActivityEntry& entry : entries)
        lines.push_back(entry.summary + ": " + outcomeLabel(entry.outcome));
    return lines;
}

std::vector<std::string> liveIDs(const EngineSnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const LivePrompt& live : snapshot.prompts)
        ids.push_back(live.id().rawValue);
    return ids;
}

std::optional<PromptPhase> phaseOf(const EngineSnapshot& snapshot, const std::string& id) {
    for (const LivePrompt& live : snapshot.prompts) {
        if (live.id().rawValue == id)
            return live.phase;
    }
    return std::nullopt;
}

class ApprovalEngineTest : public ::testing::Test {
protected:
    template <class T>
    T run(asio::awaitable<T> operation) {
        return testing::run(io, std::move(operation));
    }
    void run(asio::awaitable<void> operation) { testing::run(io, std::move(operation)); }

    std::shared_ptr<Spawned<HookDecision>> request(const AgentPrompt& hook, double deadline = hookDeadline) {
        auto decision = spawn(io, engine->requestDecision(hook, deadline));
        drain(io);
        return decision;
    }

    // Moves every clock on to `seconds` after the start and ticks once.
    void tickAt(double seconds) {
        clock.advance(seconds - clock.now().secondsSinceReferenceDate);
        run(engine->tick());
    }

    EngineSnapshot snapshot() { return run(engine->snapshot()); }
    std::vector<std::string> activity() const { return describe(finished->values); }

    asio::io_context io;
    testing::ManualClock clock{Date{0}};
    testing::SequentialIdSource ids;
    std::shared_ptr<ApprovalEngine> engine =
        ApprovalEngine::create(io.get_executor(), configuration, testing::borrowedFacilities(clock, ids));
    std::shared_ptr<Collected<ActivityEntry>> finished = collect(io, run(engine->finished()));
};

TEST_F(ApprovalEngineTest, AHookRequestIsAllowedOnTheTickThatEndsItsCountdown) {
    const auto decision = request(hookPrompt("h1"));
    EXPECT_THAT(liveIDs(snapshot()), ElementsAre("h1"));

    tickAt(4.9);
    EXPECT_FALSE(decision->done);
    tickAt(5);
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::allow);
    EXPECT_THAT(activity(), ElementsAre("h1: Approved"));
    EXPECT_THAT(liveIDs(snapshot()), IsEmpty());
}

TEST_F(ApprovalEngineTest, ARequestWhoseCountdownWouldOutlastItsDeadlineIsToldSoAtOnce) {
    const auto decision = request(hookPrompt("h1"), 3);
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::tooLittleTime);
    EXPECT_THAT(activity(),
                ElementsAre("h1: Left for you — The countdown would end after the hook's deadline"));
    EXPECT_THAT(liveIDs(snapshot()), IsEmpty());
}

TEST_F(ApprovalEngineTest, ADuplicateRequestOrOneOfADisabledSourceGetsNoDecisionAtOnce) {
    const auto first = request(hookPrompt("h1"));
    const auto duplicate = request(hookPrompt("h1"));
    ASSERT_TRUE(duplicate->done);
    EXPECT_EQ(duplicate->value, HookDecision::noDecision);
    EXPECT_FALSE(first->done);

    run(engine->deactivate(screens, "Source turned off"));
    const auto disabled = request(prompt("x1", screens, Channel::hook, tabB));
    ASSERT_TRUE(disabled->done);
    EXPECT_EQ(disabled->value, HookDecision::noDecision);
    EXPECT_THAT(liveIDs(snapshot()), ElementsAre("h1")); // the scheduler never saw either

    tickAt(5);
    EXPECT_EQ(first->value, HookDecision::allow);
    EXPECT_THAT(activity(), ElementsAre("h1: Approved"));
}

TEST_F(ApprovalEngineTest, ARequestWhoseClientHungUpEndsAsAnsweredElsewhere) {
    const auto decision = request(hookPrompt("h1"));
    run(engine->hookEnded(PromptID{"h1"}));
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::noDecision);
    EXPECT_THAT(activity(), ElementsAre("h1: Answered elsewhere"));

    // A question stays with the user: declined at once.
    const auto question = request(hookPrompt("q1", tabA, PromptFamily::question));
    EXPECT_EQ(question->value, HookDecision::noDecision);
    EXPECT_THAT(activity(),
                ElementsAre("h1: Answered elsewhere", "q1: Left for you — The agent asked you a question"));
}

TEST_F(ApprovalEngineTest, CancellingTheWaitForADecisionEndsThePromptAsAHangUpDoes) {
    // The request with a cancellation slot, as the hook server races it against its client.
    asio::cancellation_signal hangUp;
    const auto decision = std::make_shared<Spawned<HookDecision>>();
    asio::co_spawn(
        io, engine->requestDecision(hookPrompt("h1"), hookDeadline),
        asio::bind_cancellation_slot(hangUp.slot(), [decision](std::exception_ptr error, HookDecision value) {
            decision->done = true;
            decision->error = error;
            if (!error)
                decision->value = value;
        }));
    drain(io);
    EXPECT_THAT(liveIDs(snapshot()), ElementsAre("h1"));

    hangUp.emit(asio::cancellation_type::terminal);
    drain(io);
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::noDecision);
    EXPECT_THAT(activity(), ElementsAre("h1: Answered elsewhere"));
    EXPECT_THAT(liveIDs(snapshot()), IsEmpty());
}

// An allow whose road tells what became of it ends its prompt only once told: approved where the
// answer reached its hook in time, left to the user where it reached the hook only after its
// deadline, as a hook that went away where it could not be sent, and left to the user with the
// road's reason where the road kept it back. One still untold when the engine stops is recorded as
// an answer sent.
TEST_F(ApprovalEngineTest, AnAllowWhoseRoadTellsWhatBecameOfItIsRecordedOnceTold) {
    std::vector<std::shared_ptr<Spawned<HookDecision>>> decisions;
    for (const char* id : {"h1", "h2", "h3", "h4", "h5"}) {
        decisions.push_back(spawn(
            io, engine->requestDecision(hookPrompt(id), hookDeadline, ApprovalEngine::AllowEnds::whenTold)));
    }
    drain(io);
    tickAt(5);
    for (const auto& decision : decisions)
        EXPECT_EQ(decision->value, HookDecision::allow);
    EXPECT_THAT(activity(), IsEmpty());
    EXPECT_THAT(liveIDs(snapshot()), ElementsAre("h1", "h2", "h3", "h4", "h5"));

    run(engine->hookAnswered(PromptID{"h1"}, true));
    run(engine->hookAnswered(PromptID{"h2"}, false));
    run(engine->hookEnded(PromptID{"h3"}));
    run(engine->hookWithheld(PromptID{"h5"}, "The agent's account changed"));
    run(engine->stop());
    EXPECT_THAT(activity(),
                ElementsAre("h1: Approved",
                            "h2: Left for you — The hook's deadline passed before the answer was delivered",
                            "h3: Answered elsewhere", "h5: Left for you — The agent's account changed",
                            "h4: Approved"));
}

TEST_F(ApprovalEngineTest, AScreenPromptWithoutAResponderFailsWithNothingCanAnswerIt) {
    run(engine->report(scan({screenPrompt("s1")})));
    tickAt(5);
    EXPECT_EQ(phaseOf(snapshot(), "s1"), PromptPhase(promptPhase::Held{holdReason::NeedsYou{
                                             needsYouReason::ApprovalFailed{"Nothing can answer it"}}}));
}

TEST_F(ApprovalEngineTest, AResponderAnswersItsSourcesPromptsAndTheNextScanConfirms) {
    const auto responder = std::make_shared<FakeResponder>();
    run(engine->registerResponder(responder, screens));
    run(engine->report(scan({screenPrompt("s1")})));
    tickAt(5);
    ASSERT_EQ(responder->calls.size(), 1u);
    EXPECT_EQ(responder->calls[0].attempt, 1);

    responder->answer(0, approvalOutcome::Sent{});
    drain(io);
    EXPECT_EQ(phaseOf(snapshot(), "s1"),
              PromptPhase(promptPhase::Approving{.attempt = 1, .since = reading(5), .inFlight = false}));
    run(engine->report(scan({})));
    EXPECT_THAT(activity(), ElementsAre("s1: Approved"));
}

TEST_F(ApprovalEngineTest, ANewerAttemptStaysCancellableWhenAnOlderOneFinishes) {
    const auto responder = std::make_shared<FakeResponder>();
    run(engine->registerResponder(responder, screens));
    run(engine->report(scan({screenPrompt("s1")})));
    tickAt(5); // attempt A
    run(engine->report(scan({})));
    run(engine->report(scan({screenPrompt("s1")}))); // the prompt shows again while A still runs
    tickAt(10);                                      // attempt B for the same prompt
    ASSERT_EQ(responder->calls.size(), 2u);
    responder->answer(0, approvalOutcome::Sent{}); // A finishes first; the prompt stays live
    drain(io);

    // Switching the source off must still drop B: its late outcome may not reach a later prompt.
    run(engine->deactivate(screens, "Source turned off"));
    run(engine->registerResponder(responder, screens));
    run(engine->report(scan({screenPrompt("s1")})));
    tickAt(20); // attempt C
    ASSERT_EQ(responder->calls.size(), 3u);
    responder->answer(1, approvalOutcome::Failed{"B typed too late"});
    drain(io);
    EXPECT_EQ(phaseOf(snapshot(), "s1"),
              PromptPhase(promptPhase::Approving{.attempt = 1, .since = reading(20)}));
    responder->answer(2, approvalOutcome::Sent{});
    drain(io);
}

TEST_F(ApprovalEngineTest, DeactivatingASourceAnswersEveryRequestOfItAtOnce) {
    // A request the scheduler keeps no prompt for: its id is already live as a screen prompt.
    run(engine->report(scan({screenPrompt("s1")})));
    const auto unseen = request(prompt("s1", screens, Channel::hook, tabB));
    const auto kept = request(hookPrompt("h1"));
    EXPECT_FALSE(unseen->done);

    run(engine->deactivate(screens, "Source turned off"));
    ASSERT_TRUE(unseen->done);
    EXPECT_EQ(unseen->value, HookDecision::noDecision);
    EXPECT_FALSE(kept->done); // another source's request keeps waiting
    EXPECT_EQ(snapshot().sources.at(screens), (SourceHealth{sourceStatus::Off{}, std::nullopt}));
    EXPECT_THAT(activity(), ElementsAre("s1: Left for you — Source turned off"));
}

TEST_F(ApprovalEngineTest, StopAnswersEveryWaiterRecordsCorvaneQuitAndEndsBothStreams) {
    const auto snapshots = collect(io, run(engine->snapshots()));
    const auto responder = std::make_shared<FakeResponder>();
    run(engine->registerResponder(responder, screens));
    run(engine->report(scan({screenPrompt("s1")})));
    const auto decision = request(hookPrompt("h1"));
    tickAt(5); // h1 is allowed at once, s1's attempt is in flight
    const auto waiting = request(hookPrompt("h2"));
    run(engine->start(std::chrono::hours(1)));

    run(engine->stop());
    EXPECT_EQ(decision->value, HookDecision::allow);
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->value, HookDecision::noDecision);
    EXPECT_THAT(activity(), ::testing::UnorderedElementsAre("h1: Approved", "s1: Left for you — Corvane quit",
                                                            "h2: Left for you — Corvane quit"));
    EXPECT_TRUE(finished->ended);
    EXPECT_TRUE(snapshots->ended);
    const EngineSnapshot last = snapshot();
    EXPECT_THAT(liveIDs(last), IsEmpty());
    EXPECT_EQ(last.sources.at(SourceID::hooks).status, SourceStatus(sourceStatus::Off{}));
    EXPECT_EQ(last.sources.at(screens).status, SourceStatus(sourceStatus::Off{}));

    // The dropped attempt's outcome changes nothing, and nothing waits after the stop.
    responder->answer(0, approvalOutcome::Sent{});
    const auto late = request(hookPrompt("h3"));
    EXPECT_EQ(late->value, HookDecision::noDecision);
    EXPECT_EQ(snapshot(), last);
}

TEST_F(ApprovalEngineTest, ASnapshotSubscriberSeesTheCurrentStateFirstAndThenOnlyTheNewest) {
    run(engine->send(schedulerEvent::Mute{tabA}));
    const auto subscription = spawn(io, engine->snapshots());
    drain(io);
    ASSERT_TRUE(subscription->done);
    AsyncStream<EngineSnapshot> stream = std::move(*subscription->value);

    // Three changes land before the subscriber reads anything.
    spawn(io, engine->send(schedulerEvent::Mute{tabB}));
    spawn(io, engine->send(schedulerEvent::Pause{pauseState::Indefinitely{}}));
    spawn(io, engine->setStatus(sourceStatus::Ready{"Watching"}, screens, true));
    drain(io);

    const auto read = collect(io, std::move(stream));
    drain(io);
    ASSERT_EQ(read->values.size(), 1u);
    const EngineSnapshot& newest = read->values.front();
    EXPECT_EQ(newest.muted.size(), 2u);
    EXPECT_EQ(newest.pause, PauseState(pauseState::Indefinitely{}));
    EXPECT_EQ(newest.sources.at(screens), (SourceHealth{sourceStatus::Ready{"Watching"}, Date{0}}));
    EXPECT_EQ(newest.countdown, 5);
}

TEST_F(ApprovalEngineTest, AHeartbeatIsSetOnlyWhenAskedAndKeptOtherwise) {
    run(engine->setStatus(sourceStatus::Starting{}, screens, false));
    EXPECT_EQ(snapshot().sources.at(screens), (SourceHealth{sourceStatus::Starting{}, std::nullopt}));
    clock.set(Date{7});
    run(engine->setStatus(sourceStatus::Ready{"Watching 1 sessions"}, screens, true));
    clock.set(Date{9});
    run(engine->setStatus(sourceStatus::Degraded{"iTerm2 did not answer in time"}, screens, false));
    EXPECT_EQ(snapshot().sources.at(screens),
              (SourceHealth{sourceStatus::Degraded{"iTerm2 did not answer in time"}, Date{7}}));
}

TEST_F(ApprovalEngineTest, ReportsOfADisabledSourceAreIgnoredUntilItIsEnabledAgain) {
    run(engine->deactivate(screens, "Source turned off"));
    run(engine->report(scan({screenPrompt("s1")})));
    EXPECT_THAT(liveIDs(snapshot()), IsEmpty());
    run(engine->activate(screens));
    run(engine->report(scan({screenPrompt("s1")})));
    EXPECT_THAT(liveIDs(snapshot()), ElementsAre("s1"));
}

TEST_F(ApprovalEngineTest, OnlyAnAnswerableCursorDesktopRunPromptIsReviewed) {
    const Surface chat = surface::CursorDesktop{"chat"};
    const struct {
        AgentPrompt prompt;
        bool reviewed;
    } cases[] = {
        {prompt("c1", SourceID::cursorDesktop, Channel::accessibility, chat), true},
        {prompt("c2", SourceID::cursorDesktop, Channel::accessibility, chat, PromptFamily::command, true),
         false},
        {prompt("c3", SourceID::cursorDesktop, Channel::screen, chat), false},
        {prompt("c4", screens, Channel::accessibility, chat), false},
    };
    for (const auto& c : cases) {
        run(engine->reviewCursorPrompt(c.prompt));
        EXPECT_EQ(phaseOf(snapshot(), c.prompt.id.rawValue).has_value(), c.reviewed) << c.prompt.id.rawValue;
    }
    run(engine->deactivate(SourceID::cursorDesktop, "Source turned off"));
    run(engine->reviewCursorPrompt(cases[0].prompt));
    EXPECT_THAT(liveIDs(snapshot()), IsEmpty());
}

TEST_F(ApprovalEngineTest, TheClockTicksUntilItIsStopped) {
    const auto decision = request(hookPrompt("h1"));
    clock.advance(5);
    run(engine->start(std::chrono::milliseconds(1)));
    run(engine->start(std::chrono::hours(1))); // a running clock is kept
    for (int turn = 0; turn < 1000 && !decision->done; ++turn)
        io.run_one_for(std::chrono::milliseconds(10));
    EXPECT_EQ(decision->value, HookDecision::allow);
    run(engine->stopClock());
    io.restart();
    EXPECT_EQ(io.run_for(std::chrono::milliseconds(20)), 0u); // nothing is left to run
}

TEST_F(ApprovalEngineTest, AnIdleClockSleepsUntilSomethingIsDue) {
    run(engine->start(std::chrono::milliseconds(1)));
    io.restart();
    EXPECT_EQ(io.run_for(std::chrono::milliseconds(20)), 0u); // no tick runs
    EXPECT_EQ(run(engine->nextTick()), std::nullopt);

    // A hook prompt gets its countdown; once it is answered nothing is due again.
    const auto decision = request(hookPrompt("h1"));
    EXPECT_TRUE(run(engine->nextTick()).has_value());
    tickAt(5);
    EXPECT_EQ(decision->value, HookDecision::allow);
    EXPECT_EQ(run(engine->nextTick()), std::nullopt);
    io.restart();
    EXPECT_EQ(io.run_for(std::chrono::milliseconds(20)), 0u);
}

// The clock ticks every 0.25 s from its start at 0. A prompt arriving at 0.1 counts down to 5.1,
// so a clock that ran every tick would approve it on the tick at 5.25; the resting clock wakes
// for exactly that tick, and every tick before it would change nothing.
TEST_F(ApprovalEngineTest, APromptWakesTheClockForTheTickThatEndsItsCountdown) {
    const auto nextTick = [this] {
        return run(engine->nextTick()).value_or(Date{-1}).secondsSinceReferenceDate;
    };
    run(engine->start(std::chrono::milliseconds(250)));
    clock.advance(0.1);
    const auto decision = request(hookPrompt("h1"));
    EXPECT_NEAR(nextTick(), 5.25, 1e-9);

    // Events that leave the countdown alone leave the wake where it is.
    clock.advance(0.2);
    run(engine->setStatus(sourceStatus::Ready{"Watching"}, screens, true));
    run(engine->report(scan({})));
    EXPECT_NEAR(nextTick(), 5.25, 1e-9);

    for (int tick = 2; tick < 21; ++tick) {
        clock.advance(0.25 * tick - clock.now().secondsSinceReferenceDate);
        run(engine->tick());
        EXPECT_FALSE(decision->done) << "tick at " << 0.25 * tick;
        EXPECT_NEAR(nextTick(), 5.25, 1e-9);
    }
    clock.advance(5.25 - clock.now().secondsSinceReferenceDate);
    run(engine->tick());
    EXPECT_EQ(decision->value, HookDecision::allow);
    EXPECT_EQ(run(engine->nextTick()), std::nullopt);
}

TEST_F(ApprovalEngineTest, EventsDoNotPutOffAWakeThatIsAlreadyDue) {
    run(engine->start(std::chrono::milliseconds(250)));
    const auto first = request(hookPrompt("h1"));
    EXPECT_EQ(run(engine->nextTick()), Date{5});

    // The wake is due but an event comes first: the wake stays, so the countdown still ends on it.
    clock.advance(5.1);
    const auto second = request(hookPrompt("h2", tabB));
    EXPECT_NEAR(run(engine->nextTick()).value_or(Date{-1}).secondsSinceReferenceDate, 5, 1e-9);
    run(engine->tick());
    EXPECT_EQ(first->value, HookDecision::allow);
    EXPECT_NEAR(run(engine->nextTick()).value_or(Date{-1}).secondsSinceReferenceDate, 10.25, 1e-9);
}

TEST_F(ApprovalEngineTest, TheClockWakesForWhateverIsDueButWaitsNoLongerThanItsLongestWait) {
    run(engine->start(std::chrono::milliseconds(250)));
    const struct {
        SchedulerEvent event;
        std::optional<Date> wake;
    } cases[] = {
        {schedulerEvent::Pause{pauseState::Until{Date{30.1}}}, Date{30.25}},
        {schedulerEvent::Pause{pauseState::Until{Date{3600}}},
         Date{0}.advanced(ApprovalEngine::longestTickWait.count())},
        {schedulerEvent::Pause{pauseState::Indefinitely{}}, std::nullopt},
        {schedulerEvent::Pause{pauseState::Running{}}, std::nullopt},
    };
    for (const auto& c : cases) {
        run(engine->send(c.event));
        EXPECT_EQ(run(engine->nextTick()), c.wake);
    }

    // A screen answer that was sent is tried again once its confirm window of 6 s has passed.
    const auto responder = std::make_shared<FakeResponder>();
    run(engine->registerResponder(responder, screens));
    run(engine->report(scan({screenPrompt("s1")})));
    EXPECT_EQ(run(engine->nextTick()), Date{5});
    clock.advance(5);
    run(engine->tick());
    EXPECT_EQ(run(engine->nextTick()), std::nullopt); // the attempt is in flight
    responder->answer(0, approvalOutcome::Sent{});
    drain(io);
    EXPECT_EQ(run(engine->nextTick()), Date{11});

    // A sleep holds the prompt and stops the uptime that ticks fall on; the wake gives the prompt
    // a fresh countdown, and the clock wakes for its end.
    run(engine->send(schedulerEvent::Suspend{}));
    EXPECT_EQ(run(engine->nextTick()), std::nullopt);
    clock.sleep(20);
    run(engine->send(schedulerEvent::Wake{}));
    EXPECT_EQ(run(engine->nextTick()), Date{30});
}

// The wall clock alone steps 3 s into the countdown, as a time server's correction does: the
// answer still comes 5 s after the request, and the record stamps the wall clock's date but
// counts the 5 s that really passed.
TEST_F(ApprovalEngineTest, AStepOfTheWallClockMovesNeitherTheAnswerNorWhatItWaited) {
    for (const double step : {-3600.0, 3600.0}) {
        SCOPED_TRACE(step);
        run(engine->start(std::chrono::milliseconds(250)));
        const Date start = clock.now();
        const auto decision = request(hookPrompt("h1"));
        clock.advance(3);
        clock.stepWallClock(step);
        run(engine->report(scan({}))); // an event in between reads the stepped clock
        EXPECT_NEAR(run(engine->nextTick()).value().secondsSince(start), 5 + step, 1e-9);

        clock.advance(1.9);
        run(engine->tick());
        EXPECT_FALSE(decision->done);
        clock.advance(0.1);
        run(engine->tick());
        ASSERT_TRUE(decision->done);
        EXPECT_EQ(decision->value, HookDecision::allow);
        ASSERT_FALSE(finished->values.empty());
        const ActivityEntry& entry = finished->values.back();
        EXPECT_EQ(outcomeLabel(entry.outcome), "Approved");
        EXPECT_NEAR(entry.waited, 5, 1e-9);
        EXPECT_EQ(entry.date, clock.now());
        run(engine->stopClock());
    }
}

// The program is held (stopped, or the machine slept without a word) while a countdown runs, and
// its clock's planned tick comes only long after the countdown's end. The prompt it received
// before is not approved on that tick: its countdown starts again, and it is recorded once that
// ends, with all it waited.
TEST_F(ApprovalEngineTest, AClockHeldPastTheCountdownStartsItAgainInsteadOfApproving) {
    const struct {
        const char* name;
        void (*hold)(ManualClock&);
        double resumed; // seconds after the request on the continuous clock
    } cases[] = {
        {"stopped for 30 s", [](ManualClock& held) { held.advance(30); }, 30},
        {"asleep for 30 s, unannounced",
         [](ManualClock& held) {
             held.sleep(30);
             held.advance(5);
         },
         35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(engine->start(std::chrono::milliseconds(250)));
        const double start = clock.continuous();
        const auto decision = request(hookPrompt("h1"));
        c.hold(clock);
        run(engine->tick()); // the planned tick, late
        EXPECT_FALSE(decision->done);
        const auto phase = phaseOf(snapshot(), "h1");
        ASSERT_TRUE(phase.has_value());
        const auto* counting = std::get_if<promptPhase::Counting>(&*phase);
        ASSERT_NE(counting, nullptr);
        EXPECT_NEAR(counting->deadline.continuous - start, c.resumed + 5, 1e-9);

        clock.advance(4.9);
        run(engine->tick());
        EXPECT_FALSE(decision->done);
        clock.advance(0.1);
        run(engine->tick());
        EXPECT_EQ(decision->value, HookDecision::allow);
        ASSERT_FALSE(finished->values.empty());
        EXPECT_EQ(describe({finished->values.back()}), std::vector<std::string>{"h1: Approved"});
        EXPECT_NEAR(finished->values.back().waited, c.resumed + 5, 1e-9);
        run(engine->stopClock());
    }
}

} // namespace
} // namespace corvane::approvalEngineTests
