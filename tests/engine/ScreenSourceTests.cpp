/*
 * Drives a screen-scanning source against a working ApprovalEngine and a scripted fake terminal,
 * all on one io_context that the tests run by hand. A scan takes the fake's sessions, matches
 * their text and hands prompts and a health status to the engine, and the tests read both back
 * through snapshots and the collected finished entries. Approvals go the other way, through the
 * source into the fake, which records what it was asked to type. The clock moves only when a test
 * sets it, so heartbeats and first-seen dates can be compared exactly.
 */
#include "engine/sources/ScreenSource.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/FakeTerminal.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::screenSourceTests {
namespace {

using namespace corvane::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first 8 bytes of the SHA-256 digest of "PROMPT ls", in hexadecimal.
constexpr std::string_view lsDigest = "4b17b9446c35167e";

TerminalSession session(const std::string& id, const std::string& name, const std::string& contents) {
    return TerminalSession{.id = id, .name = name, .tty = std::nullopt, .contents = contents};
}

// The leading :: is needed: inside corvane, plain testing names corvane::testing, not GoogleTest's
// namespace.
class ScreenSourceTest : public ::testing::Test {
protected:
    // Spins the fixture's io until the operation finishes. The inner call must stay qualified,
    // since an unqualified run would find this member again.
    template <class T>
    T run(asio::awaitable<T> operation) {
        return testing::run(io, std::move(operation));
    }
    void run(asio::awaitable<void> operation) { testing::run(io, std::move(operation)); }

    EngineSnapshot snapshot() { return run(engine->snapshot()); }
    // Empty when the engine has no entry for the source, which differs from an entry whose status
    // is Off.
    std::optional<SourceHealth> health() {
        // The snapshot is kept in a local because the iterator below points into its map; asking
        // for a second snapshot would mix iterators of two different maps.
        const EngineSnapshot current = snapshot();
        const auto found = current.sources.find(SourceID::iTermScreens);
        if (found == current.sources.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<AgentPrompt> live() {
        std::vector<AgentPrompt> prompts;
        // Binding the range to a data member of the returned temporary keeps the whole snapshot
        // alive for the loop.
        for (const LivePrompt& prompt : snapshot().prompts)
            prompts.push_back(prompt.prompt);
        return prompts;
    }
    // One line for each ended prompt, in the order collected, such as "ls: Answered elsewhere".
    std::vector<std::string> activity() const {
        std::vector<std::string> lines;
        for (const ActivityEntry& entry : finished->values)
            lines.push_back(entry.summary + ": " + outcomeLabel(entry.outcome));
        return lines;
    }
    // Asks the source directly rather than waiting for the engine's countdown, so the outcome is
    // the source's own answer.
    ApprovalOutcome approve(const AgentPrompt& prompt) { return run(source->approve(prompt, 1)); }

    // Declaration order matters from here on: the engine and source take io's executor, and the
    // engine borrows the clock and ids, so these must be built first and destroyed last.
    asio::io_context io;
    testing::ManualClock clock{Date{0}};
    testing::SequentialIdSource ids;
    std::shared_ptr<ApprovalEngine> engine = ApprovalEngine::create(
        io.get_executor(), {.countdown = 5, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
        testing::borrowedFacilities(clock, ids));
    // Collecting starts while the fixture is built, before a test body can scan, so no ended
    // prompt is missed.
    std::shared_ptr<Collected<ActivityEntry>> finished = collect(io, run(engine->finished()));
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>();
    // The source shares the terminal with the fixture, which lets a test change what the next scan
    // meets.
    std::shared_ptr<ScreenSource> source = ScreenSource::create(
        io.get_executor(), SourceID::iTermScreens, terminal, {std::make_shared<PromptLineMatcher>()}, engine,
        ScreenSource::Options{.interval = 2s, .observeOnly = false},
        [](const std::string& id) { return Surface(surface::ITermSession{id}); });
};

TEST_F(ScreenSourceTest, ReportsEveryMatchedSessionWithItsIdLabelAndSurface) {
    // S3 matches nothing, so it adds to the three watched sessions but gives no prompt.
    terminal->listed = {session("S1", "build", "$ make\nPROMPT ls\n"), session("S2", "", "PROMPT ls"),
                        session("S3", "idle", "$ ")};
    clock.set(Date{3});
    run(source->scanOnce());

    const std::vector<AgentPrompt> prompts = live();
    ASSERT_EQ(prompts.size(), 2u);
    // The id joins source, session and text digest, here iterm.screens|S1|4b17b9446c35167e.
    EXPECT_EQ(prompts[0], (AgentPrompt{.id = PromptID{"iterm.screens|S1|" + std::string(lsDigest)},
                                       .source = SourceID::iTermScreens,
                                       .agent = Agent::claudeCode,
                                       .channel = Channel::screen,
                                       .surface = surface::ITermSession{"S1"},
                                       .label = "iTerm2 · build",
                                       .summary = "ls",
                                       .family = PromptFamily::command,
                                       .observeOnly = false}));
    // The same prompt text in another session is another prompt; an untitled session is "session".
    EXPECT_EQ(prompts[1].id.rawValue, "iterm.screens|S2|" + std::string(lsDigest));
    EXPECT_EQ(prompts[1].label, "iTerm2 · session");
    EXPECT_EQ(health(), (SourceHealth{sourceStatus::Ready{"Watching 3 sessions"}, Date{3}}));

    // Seen again, the prompts keep their ids: nothing new starts, nothing ends.
    clock.set(Date{4});
    run(source->scanOnce());
    EXPECT_EQ(snapshot().prompts.size(), 2u);
    // Still 3 although the second scan ran at 4: a repeated sighting updates the prompt instead of
    // replacing it.
    EXPECT_EQ(snapshot().prompts[0].firstSeen.date, Date{3});
    EXPECT_THAT(activity(), IsEmpty());
}

TEST_F(ScreenSourceTest, EveryTerminalStateHasItsStatusText) {
    // A closed iTerm2 is met in two ways, by the running check and by an error from reading the
    // sessions; both must give the same status text.
    const struct {
        std::string name;
        bool running;
        std::optional<TerminalScriptingError> error;
        bool observeOnly;
        SourceStatus status;
    } cases[] = {
        {"notRunning", false, std::nullopt, false, sourceStatus::Idle{"iTerm2 is not running"}},
        {"notPermitted", true, TerminalScriptingError(TerminalScriptingError::notPermitted), false,
         sourceStatus::NeedsPermission{
             "Allow Corvane to control iTerm2 in System Settings › Privacy & Security › Automation"}},
        {"notRunningError", true, TerminalScriptingError(TerminalScriptingError::notRunning), false,
         sourceStatus::Idle{"iTerm2 is not running"}},
        {"timedOut", true, TerminalScriptingError(TerminalScriptingError::timedOut), false,
         sourceStatus::Degraded{"iTerm2 did not answer in time"}},
        {"failed", true, TerminalScriptingError::failure("Script error 42"), false,
         sourceStatus::Degraded{"Script error 42"}},
        {"oneSession", true, std::nullopt, false, sourceStatus::Ready{"Watching 1 sessions"}},
        {"observing", true, std::nullopt, true, sourceStatus::Ready{"Observing 1 sessions — not answering"}},
    };
    double now = 0;
    // Each round first restores a readable terminal and a live prompt, so a case cannot pass on
    // what the previous one left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal->listed = {session("S1", "build", "PROMPT ls")};
        terminal->running = true;
        terminal->sessionsError.reset();
        run(source->update({.interval = 2s, .observeOnly = false}));
        run(source->scanOnce()); // a prompt shows before the terminal changes
        ASSERT_EQ(live().size(), 1u);

        terminal->running = c.running;
        terminal->sessionsError = c.error;
        run(source->update({.interval = 2s, .observeOnly = c.observeOnly}));
        // Moving the clock between the two scans proves the status came from the second: the first
        // case expects heartbeat 10, the next 20.
        clock.set(Date{now += 10});
        run(source->scanOnce());
        EXPECT_EQ(health(), (SourceHealth{c.status, Date{now}}));
        // A terminal that is gone or cannot be read ends the prompts it showed.
        EXPECT_EQ(live().size(), c.running && !c.error ? 1u : 0u);
    }
    // Seven cases give six lines, because "oneSession" ends nothing. Only a terminal found not
    // running counts as answered elsewhere; the four read errors leave the prompt to the user. In
    // "observing" the mode change ends the prompt, and the scan after it shows it again.
    EXPECT_THAT(activity(),
                ElementsAre("ls: Answered elsewhere", "ls: Left for you — Could not read the terminal",
                            "ls: Left for you — Could not read the terminal",
                            "ls: Left for you — Could not read the terminal",
                            "ls: Left for you — Could not read the terminal",
                            "ls: Left for you — Answering mode changed"));
}

TEST_F(ScreenSourceTest, ApproveTypesTheMatchedKeysOnlyIntoAPromptTheLastScanShowed) {
    terminal->listed = {session("S1", "build", "PROMPT ls")};
    run(source->scanOnce());
    const AgentPrompt shown = live().at(0);

    EXPECT_EQ(approve(shown), ApprovalOutcome(approvalOutcome::Sent{}));
    EXPECT_THAT(terminal->typed,
                ElementsAre(FakeTerminal::Typed{"S1", {"PROMPT ls"}, 3, KeySequence{"1", true}}));
    // The fake now declines the keys without an error, which the source reports as a prompt no
    // longer showing.
    terminal->sendResult = false;
    EXPECT_EQ(approve(shown), ApprovalOutcome(approvalOutcome::NotShowing{}));

    clock.set(Date{8});
    terminal->sendError = TerminalScriptingError(TerminalScriptingError::timedOut);
    EXPECT_EQ(approve(shown), ApprovalOutcome(approvalOutcome::Failed{"iTerm2 did not answer in time"}));
    // The failed approval changes the status but not the heartbeat, which stays at the scan's 0
    // while the clock reads 8.
    EXPECT_EQ(health(), (SourceHealth{sourceStatus::Degraded{"iTerm2 did not answer in time"}, Date{0}}));
    // The sent, the declined and the timed-out attempt all reached the fake.
    EXPECT_EQ(terminal->typed.size(), 3u);

    AgentPrompt unseen = shown;
    // Only the session part of the id differs, so matching text alone is not enough to be typed
    // into.
    unseen.id = PromptID{"iterm.screens|S9|" + std::string(lsDigest)};
    EXPECT_EQ(approve(unseen), ApprovalOutcome(approvalOutcome::NotShowing{}));
    EXPECT_EQ(terminal->typed.size(), 3u); // the terminal was not asked
}

TEST_F(ScreenSourceTest, AnObserveOnlySourceReportsButNeverTypes) {
    terminal->listed = {session("S1", "build", "PROMPT ls")};
    run(source->scanOnce());
    run(source->update({.interval = 5s, .observeOnly = false})); // a new interval alone changes nothing
    EXPECT_EQ(live().size(), 1u);

    run(source->update({.interval = 5s, .observeOnly = true}));
    // The switch itself ends the prompt, before another scan runs.
    EXPECT_THAT(live(), IsEmpty());
    EXPECT_THAT(activity(), ElementsAre("ls: Left for you — Answering mode changed"));
    run(source->scanOnce()); // still enabled: the prompt comes back, observed
    ASSERT_EQ(live().size(), 1u);
    EXPECT_TRUE(live()[0].observeOnly);
    // Refused even though the prompt is live, because the source now only observes.
    EXPECT_EQ(approve(live()[0]), ApprovalOutcome(approvalOutcome::NotShowing{}));
    EXPECT_THAT(terminal->typed, IsEmpty());
}

TEST_F(ScreenSourceTest, AScanThatReturnsAfterStopChangesNothing) {
    terminal->listed = {session("S1", "build", "PROMPT ls")};
    terminal->holdSessions = true;
    // Spawned rather than run, since waiting for a held scan would never return.
    const auto scanning = spawn(io, source->scanOnce());
    drain(io);
    ASSERT_FALSE(scanning->done);

    // Stopping must come before the release, so that the scan resumes into a source already
    // stopped.
    run(source->stop());
    terminal->release();
    drain(io);
    ASSERT_TRUE(scanning->done);
    EXPECT_THAT(live(), IsEmpty());
    EXPECT_EQ(health(), (SourceHealth{sourceStatus::Off{}, std::nullopt}));

    // A stopped source neither scans nor types again.
    run(source->scanOnce());
    EXPECT_THAT(live(), IsEmpty());
    EXPECT_EQ(approve(AgentPrompt{}), ApprovalOutcome(approvalOutcome::NotShowing{}));
}

TEST_F(ScreenSourceTest, RunRegistersTheSourceAndScansUntilItsTaskIsCancelled) {
    // Turned off first, so the prompt seen later can only come from run registering the source
    // again.
    run(engine->deactivate(SourceID::iTermScreens, "Source turned off"));
    terminal->listed = {session("S1", "build", "PROMPT ls")};
    run(source->update({.interval = 1ms, .observeOnly = false}));

    asio::cancellation_signal cancel;
    bool ended = false;
    // The flag is set only when run ends without an exception, so cancellation has to be a normal
    // end.
    asio::co_spawn(
        io, source->run(),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) { ended = !error; }));
    drain(io);
    EXPECT_EQ(live().size(), 1u); // registering enabled the source again
    EXPECT_EQ(health()->status, SourceStatus(sourceStatus::Ready{"Watching 1 sessions"}));

    cancel.emit(asio::cancellation_type::terminal);
    // Bounded to 100 turns of at most 10 ms, about a second, so a loop that ignores cancellation
    // fails the test instead of hanging it.
    for (int turn = 0; turn < 100 && !ended; ++turn)
        io.run_one_for(10ms);
    EXPECT_TRUE(ended);
    run(source->stop()); // the engine lets go of its responder
}

TEST_F(ScreenSourceTest, ATerminalThatCannotBeScriptedIsReportedOnceAndNeverLookedFor) {
    terminal->hostInstalled = false;
    bool ended = false;
    // No cancellation is wired in: run has to return by itself.
    asio::co_spawn(io, source->run(), [&](std::exception_ptr error) { ended = !error; });
    drain(io);
    EXPECT_TRUE(ended) << "no scan loop, no timer";
    EXPECT_EQ(terminal->runningChecks, 0);
    // Stops the test here if there is no entry, as the lines below dereference it.
    ASSERT_TRUE(health());
    EXPECT_EQ(health()->status, SourceStatus(sourceStatus::Idle{"iTerm2 is not running"}));
    EXPECT_FALSE(health()->heartbeat) << "the watchdog must not take it for a stalled source";
    run(source->stop());
}

} // namespace
} // namespace corvane::screenSourceTests
