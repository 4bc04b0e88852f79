/*
 * Follows the runtime from start to shutdown and compares the order in which it drives the
 * recording fakes. Two start orders exist: with a saved pause state the other parts start without
 * waiting for the worker, and without one the worker is configured first, because its answer
 * decides the pause. Entries ending in "engine paused" or "engine running" carry the engine's
 * state at that call, which is how a test sees that the pause was settled before sources began.
 * Further tests hold or fail the worker's configuration, shut down in the middle of it, and start
 * a second copy against the same files.
 */
#include "app/ApprovalCoordinator.hpp"
#include "storage/ActivityLog.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace corvane::appRuntimeTests {
namespace {

using testing::drain;
using testing::run;
using testing::RuntimeFixture;
using testing::Trace;
using Launch = AppRuntime::Launch;

// The saved `false` is known at once, so the Cursor runtime and the control socket start ahead of
// the worker's configuration. The saved countdown of 7 comes back as the last argument of
// `continuation.start`.
TEST_F(RuntimeFixture, StartsInOrderAndAppliesTheSavedPauseBeforeAnySourceStarts) {
    save(R"({"automationPaused":false,"countdownSeconds":7})");
    startRuntime();
    EXPECT_EQ(runtime->launch().get(), Launch::running);
    EXPECT_EQ(trace, (Trace{
                         "cursor.start(false)",
                         "control.start",                                  // after the Cursor runtime
                         "cursor.desktopApprovals(false), engine running", // sources after the saved pause
                         // The worker restores while the rest serves.
                         "codex.configure, engine running",
                         "codex.pause(false)",
                         "continuation.start(false, 30, 7)",
                         "codex.start(true)",
                     }));
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
    // One registration for sleep and wake is alive; the shutdown test expects it to fall to zero.
    EXPECT_EQ(desktop->observing(), 1);
    EXPECT_FALSE(runtime->startingCodex().get());

    // A second start does nothing.
    runtime->start();
    drain(io);
    EXPECT_EQ(trace.size(), 7u);

    // The worker's news of a changed summary reaches the coordinator.
    codex->summary.notify();
    EXPECT_EQ(trace.back(), "continuation.workerChanged");
}

TEST_F(RuntimeFixture, HooksAndTheControlSocketServeWhileTheWorkerRestores) {
    save(R"({"automationPaused":false})");
    // Keeps `configure` suspended at the gate, so everything seen before `open()` happened without
    // the worker.
    codex->holdConfigure = true;
    startRuntime();
    // Proves that the worker really is held at the gate; otherwise the checks below could pass
    // simply because it had finished.
    ASSERT_TRUE(codex->configureGate.waiting());
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
    EXPECT_EQ(std::ranges::count(trace, "control.start"), 1);
    // The worker is started only after its configuration returns, so this entry must be absent
    // while the gate is shut.
    EXPECT_EQ(std::ranges::count(trace, "codex.start(true)"), 0);

    codex->configureGate.open();
    drain(io);
    EXPECT_EQ(trace.back(), "codex.start(true)");
    EXPECT_FALSE(runtime->startingCodex().get());
}

TEST_F(RuntimeFixture, ShutsDownInOrderAndLeavesTheLocksInPlace) {
    startRuntime();
    trace.clear();
    run(io, runtime->shutdown());
    // The control endpoint is told to stop first and waited for last, after the coordinator, the
    // Cursor runtime and the worker have been stopped.
    EXPECT_EQ(trace, (Trace{"control.stop", "continuation.stop", "cursor.stop", "codex.stop",
                            "control.stopAndWait"}));
    EXPECT_TRUE(runtime->stopping().get());
    EXPECT_FALSE(std::filesystem::exists(paths().hookSocket()));
    // The socket file goes but the lock file stays.
    EXPECT_TRUE(std::filesystem::exists(paths().instanceLock()));
    EXPECT_EQ(desktop->observing(), 0);
    // The engine has stopped: its sources are off.
    EXPECT_EQ(health(SourceID::hooks)->status, SourceStatus(sourceStatus::Off{}));

    // A second shutdown returns at once; changes and the start of sources are refused.
    trace.clear();
    run(io, runtime->shutdown());
    EXPECT_TRUE(trace.empty());
    const auto saved = savedSettings();
    // Refused before anything is stored: the settings read back are the same as before the call.
    EXPECT_FALSE(run(io, runtime->persistPause(true)));
    EXPECT_EQ(savedSettings(), saved);
    // A late request for sources must not bring the hook socket back after shutdown.
    runtime->scheduleSourceUpdate();
    drain(io);
    EXPECT_FALSE(run(io, runtime->hooks()->isListening()));
}

// Puts 20 screen prompts and 10 hook requests into countdown, shuts down, and expects one log
// entry for each of the 30.
TEST_F(RuntimeFixture, EveryPromptLiveAtShutdownEndsWithOneEntryInTheLog) {
    startRuntime();
    // Prompts on terminal screens and hook requests count down when the application quits.
    std::vector<AgentPrompt> screenPrompts;
    std::unordered_set<Surface, SurfaceHash> surfaces;
    for (int number = 0; number < 20; ++number) {
        // The number goes into the prompt's identity, surface and summary, so no two prompts can
        // be merged and each log entry can be told apart.
        const std::string session = "s" + std::to_string(number);
        screenPrompts.push_back(AgentPrompt{PromptID{"iterm.screens|" + session + "|1"},
                                            SourceID::iTermScreens, Agent::claudeCode, Channel::screen,
                                            surface::ITermSession{session}, "iTerm2 · " + session,
                                            "Bash: ls " + session, PromptFamily::command, false});
        surfaces.insert(screenPrompts.back().surface);
    }
    const ScanReport scan{SourceID::iTermScreens, screenPrompts, surfaces, true};
    run(io, runtime->engine()->report(scan));
    for (int number = 0; number < 10; ++number) {
        const std::string id = std::to_string(number);
        // Spawned, not run to its end: the request stays open while its prompt counts down, and
        // waiting for it here would keep the test from reaching the shutdown.
        testing::spawn(io, runtime->engine()->requestDecision(
                               testing::hookPrompt("hook|" + id, PromptFamily::command, "Bash: echo " + id),
                               testing::hookDeadline));
    }
    drain(io);
    // All 30 must be counting beforehand, or the log could be short for a reason unrelated to the
    // shutdown.
    ASSERT_EQ(runtime->approvals()->countingPrompts().size(), 30u);

    run(io, runtime->shutdown());
    const auto entries = ActivityLog::standard(paths()).all();
    std::set<std::string> summaries;
    for (const ActivityEntry& entry : entries)
        summaries.insert(entry.summary);
    EXPECT_EQ(entries.size(), 30u);
    // The count alone would also be 30 if one prompt were logged twice and another lost; 30
    // different summaries rule that out.
    EXPECT_EQ(summaries.size(), 30u);
}

TEST_F(RuntimeFixture, SettingsOfAnOlderReleaseTakeTheWorkersPauseWithoutStartingAnythingEarly) {
    // Settings without a pause state, so the runtime has to take it from the worker's journal.
    save("{}");
    // `FakeCodexRuntime::configure` returns this value. The runtime adopts and stores it, which is
    // why `configure` and `codex.pause(true)` come before `cursor.start(true)`.
    codex->journalPaused = true;
    startRuntime();
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(savedSettings()->automationPaused, true);
    // Saving the adopted pause applies nothing by itself: the start-up keeps its order.
    EXPECT_EQ(trace, (Trace{
                         "codex.configure, engine paused",
                         "codex.pause(true)",
                         "continuation.start(false, 30, 5)",
                         "cursor.start(true)",
                         "control.start",
                         "codex.start(true)",
                         "cursor.desktopApprovals(false), engine paused",
                     }));
}

TEST_F(RuntimeFixture, ASavedRunningStateOverridesTheWorkersPause) {
    save(R"({"automationPaused":false})");
    // The journal says paused, the saved settings say running; the saved value wins and is passed
    // to the worker directly after its configuration.
    codex->journalPaused = true;
    startRuntime();
    EXPECT_FALSE(runtime->isPaused().get());
    const auto configured = std::ranges::find(trace, "codex.configure, engine running");
    // Guards the next line, which steps past the found entry and reads the one after it.
    ASSERT_NE(configured, trace.end());
    EXPECT_EQ(*std::next(configured), "codex.pause(false)");
}

TEST_F(RuntimeFixture, AShutdownWhileTheWorkerIsConfiguredStopsItAndStartsNothingMore) {
    codex->holdConfigure = true;
    startRuntime();
    ASSERT_TRUE(codex->configureGate.waiting());
    // Spawned so that the test can open the gate while the shutdown is already under way.
    const auto shutdown = testing::spawn(io, runtime->shutdown());
    drain(io);
    codex->configureGate.open();
    drain(io);
    EXPECT_TRUE(shutdown->done);
    // No `codex.pause`, `cursor.start` or `control.start` appears: once the held configuration
    // returns, start-up goes no further. The control endpoint was not started, so no stop of it is
    // recorded either.
    EXPECT_EQ(trace, (Trace{"codex.configure, engine paused", "continuation.stop", "cursor.stop",
                            "codex.stop", "codex.stop"}));
    EXPECT_EQ(runtime->hooks(), nullptr);
    EXPECT_FALSE(runtime->isPaused().get());
    // The pause state returned by the configuration was not adopted, so nothing was stored.
    EXPECT_EQ(savedSettings(), std::nullopt);
    // Destroys the runtime inside the test, so that a problem in tearing down a half-finished
    // start shows up here.
    runtime.reset();
}

TEST_F(RuntimeFixture, AFailedWorkerSetupIsShownAndTheRestStillStarts) {
    codex->configureFailure = "journal unreadable";
    startRuntime();
    // With no saved state and no answer from the worker, the engine ends up running. The failure
    // is shown in place of the pause and the `continuation.start` that follow a successful
    // configuration.
    EXPECT_EQ(trace, (Trace{
                         "codex.configure, engine paused",
                         "continuation.connected(false)",
                         "continuation.issue(Codex setup needs attention: journal unreadable)",
                         "cursor.start(false)",
                         "control.start",
                         "codex.start(true)",
                         "cursor.desktopApprovals(false), engine running",
                     }));
    EXPECT_FALSE(runtime->startingCodex().get());
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
}

TEST_F(RuntimeFixture, AFailedWorkerSetupNamesItsFileOnTheSetupLineAndOnceInTheLog) {
    codex->configureFailure = "The given data was not valid JSON.";
    // The failure carries a whole path, but the message shows just its last part,
    // `continuation-v3.jsonl`.
    codex->configureFailureFile = paths().continuationJournal();
    startRuntime();
    const std::string issue =
        "Codex setup needs attention: The given data was not valid JSON. (continuation-v3.jsonl)";
    EXPECT_EQ(continuation->monitorIssue().get(), issue);

    // The watchdog's retry fails the same way: the line stays, the log does not repeat it.
    clock->advance(30);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(std::ranges::count_if(
                  trace, [](const std::string& line) { return line.starts_with("codex.configure"); }),
              2);
    EXPECT_EQ(continuation->monitorIssue().get(), issue);
    // Both attempts produced the same text, so the log holds it once.
    EXPECT_EQ(appLog->messages(), std::vector<std::string>{issue});
}

TEST_F(RuntimeFixture, TheWatchdogRetriesAFailedWorkerSetupAtMostEveryThirtySeconds) {
    codex->configureFailure = "lease held";
    startRuntime();
    const auto configurations = [this] {
        return std::ranges::count_if(
            trace, [](const std::string& line) { return line.starts_with("codex.configure"); });
    };
    // One second short of the limit, so this tick must not try again.
    clock->advance(29);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(configurations(), 1) << "not within 30 s of the last attempt";

    // 29 + 1 makes exactly 30 s since the first attempt, which is enough for the second.
    clock->advance(1);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(configurations(), 2);
    EXPECT_EQ(trace.back(), "continuation.issue(Codex setup needs attention: lease held)");

    codex->configureFailure.reset();
    clock->advance(30);
    // `configurations()` counts entries in the trace, so emptying it restarts the count; the
    // successful attempt is then the first.
    trace.clear();
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(configurations(), 1);
    EXPECT_NE(std::ranges::find(trace, "codex.pause(false)"), trace.end())
        << "the worker gets the pause state";
    clock->advance(60);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(configurations(), 1) << "a configured worker is not set up again";

    run(io, runtime->shutdown());
    // Makes the worker ask for configuration again, so that stopping is the one reason left for
    // the watchdog not to retry.
    codex->configured = false;
    clock->advance(60);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(configurations(), 1) << "nor while stopping";
}

TEST_F(RuntimeFixture, WithoutAControlSocketTheWorkerIsToldSo) {
    controlFailure = "socket taken";
    startRuntime();
    // Positions 0 to 3 are the worker's configuration and pause, `continuation.start` and
    // `cursor.start`, since no pause state was saved.
    EXPECT_EQ(trace.at(4), "control.start");
    EXPECT_EQ(trace.at(5), "continuation.connected(false)");
    EXPECT_EQ(trace.at(6), "continuation.issue(Reporting endpoint unavailable: socket taken)");
    // The worker is started even so; the argument tells it that no control socket is available.
    EXPECT_EQ(trace.at(7), "codex.start(false)");
}

TEST_F(RuntimeFixture, ASecondCopyStartsNothingAndStillShutsDown) {
    startRuntime();
    trace.clear();
    // The second runtime comes from the same fixture and writes to the same trace, so any part it
    // started would appear there.
    const auto second = create();
    second->start();
    drain(io);
    EXPECT_EQ(second->launch().get(), Launch::duplicate);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(desktop->observing(), 1); // only the first copy's
    // Shutting the duplicate down must not remove the socket, which belongs to the first copy.
    run(io, second->shutdown());
    EXPECT_TRUE(run(io, runtime->hooks()->isListening())); // the first copy still listens
}

TEST_F(RuntimeFixture, TheAbsentPartsAreDoneWithout) {
    // The argument `false` builds the runtime without its optional parts; start and shutdown must
    // cope with their absence.
    runtime = create(false);
    runtime->start();
    drain(io);
    EXPECT_EQ(runtime->launch().get(), Launch::running);
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
    EXPECT_FALSE(health(SourceID::iTermScreens)); // no iTerm2 backend: no screens to read
    run(io, runtime->shutdown());
    EXPECT_FALSE(std::filesystem::exists(paths().hookSocket()));
    runtime.reset();
}

TEST_F(RuntimeFixture, SleepAndWakeReachTheEngine) {
    startRuntime();
    // A prompt on a terminal's screen counts down.
    const AgentPrompt prompt{PromptID{"iterm.screens|s1|1"},
                             SourceID::iTermScreens,
                             Agent::claudeCode,
                             Channel::screen,
                             surface::ITermSession{"s1"},
                             "iTerm2 · s1",
                             "Bash: ls",
                             PromptFamily::command,
                             false};
    const ScanReport scan{SourceID::iTermScreens, {prompt}, {prompt.surface}, true};
    run(io, runtime->engine()->report(scan));
    drain(io);
    const auto phase = [this] { return run(io, runtime->engine()->snapshot()).prompts.at(0).phase; };
    EXPECT_TRUE(std::holds_alternative<promptPhase::Counting>(phase()));
    // The callbacks run inside this call, but the engine handles the news on `io`, hence the drain
    // before the phase is read.
    desktop->sleep();
    drain(io);
    // Kept in a variable because `phase()` returns a new value each time, and the checks below
    // look inside the same one.
    const PromptPhase asleep = phase();
    ASSERT_TRUE(std::holds_alternative<promptPhase::Held>(asleep));
    EXPECT_TRUE(std::holds_alternative<holdReason::Suspended>(std::get<promptPhase::Held>(asleep).reason));
    desktop->wake();
    drain(io);
    EXPECT_TRUE(std::holds_alternative<promptPhase::Counting>(phase()));
}

} // namespace
} // namespace corvane::appRuntimeTests
