// The worker command runtime's construction of its engines under the continuation lease, a
// failed configuration and its retry, and the stop.
#include "engine/routing/AccountRoutingEngine.hpp"
#include "tests/app/runtime/ManualLoop.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::workerRuntimeLifecycleTests {
namespace {

namespace fs = std::filesystem;
using testing::run;

// The tests drive the fixture's io loop by hand, so loopIdle can tell a runtime that still waits
// for its next refresh from one whose loop has ended.
class WorkerRuntimeLifecycleTest : public testing::WorkerRuntimeFixture {
public:
    // Whether nothing is left for the loop to run or wait for: no refresh and no timer.
    bool loopIdle() {
        // A loop that ran out of work stays stopped, and poll would return at once without a
        // restart. After the poll, stopped() is true only if no work is outstanding; a pending
        // timer counts as work, so a waiting refresh loop gives false.
        io.restart();
        io.poll();
        return io.stopped();
    }
};

// Masks off the file type bits so the result compares directly with an octal mode such as 0600. A
// failed stat is a non-fatal failure and yields 0 from the zeroed struct.
unsigned permissions(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

TEST_F(WorkerRuntimeLifecycleTest, BuildsTheEnginesOnceUnderTheLeaseWithTheInitialConfiguration) {
    AppSettings settings;
    settings.codexContinuationEnabled = true;
    settings.codexContinuationRetryMinutes = 45;
    // The result tells whether automation is paused, not whether the configuration succeeded: it
    // is false here, and true in the next test, where a pause is chosen or journaled.
    EXPECT_FALSE(configure(settings));
    ASSERT_TRUE(runtime->engine());
    EXPECT_TRUE(runtime->routing());
    EXPECT_TRUE(runtime->native());
    EXPECT_TRUE(runtime->codexBackend());
    EXPECT_FALSE(runtime->claudeInventory()) << "no Claude Code executable was offered";
    EXPECT_EQ(retirements, 1);
    EXPECT_FALSE(lockFree(paths.workerLock()));
    EXPECT_EQ(permissions(paths.workerLock()), 0600u);
    EXPECT_EQ(permissions(paths.continuationJournal()), 0600u);

    // Asking through a command shows the configuration the engine itself holds, not the settings
    // that were handed in.
    const WorkerSnapshot answer = perform(workerCommand::Snapshot{});
    const ContinuationConfiguration& configuration = answer.configuration;
    EXPECT_EQ(configuration.codexHome, codexHome());
    EXPECT_EQ(configuration.executable, "") << "no Codex desktop app runs";
    EXPECT_TRUE(configuration.enabled);
    EXPECT_EQ(configuration.retryMinutes, 45);
    EXPECT_TRUE(configuration.observeApprovals);
    EXPECT_FALSE(configuration.approvalsEnabled);
    EXPECT_EQ(configuration.cursorRecoveryEnabled, false);
    EXPECT_EQ(runtime->nativePaused(), false);

    // A second configuration changes nothing, even with other settings.
    const std::shared_ptr<ContinuationEngine> engine = runtime->engine();
    // Both changed settings would be visible if they were applied: the pause would turn the result
    // true, and the switched-off continuation would show in the snapshot.
    AppSettings other = settings;
    other.codexContinuationEnabled = false;
    other.automationPaused = true;
    EXPECT_FALSE(configure(other));
    EXPECT_EQ(runtime->engine(), engine);
    EXPECT_TRUE(perform(workerCommand::Snapshot{}).configuration.enabled);
    EXPECT_EQ(retirements, 1);
}

// Two runtimes follow each other over the same journal: the first is configured with a pause, the
// second gets no choice and must find the pause there.
TEST_F(WorkerRuntimeLifecycleTest, TheJournaledPauseHoldsWhenTheSettingsHoldNoneAndAChosenOneReplacesIt) {
    AppSettings paused;
    paused.automationPaused = true;
    EXPECT_TRUE(configure(paused));
    EXPECT_TRUE(pauseWish());
    EXPECT_EQ(runtime->nativePaused(), true);
    run(io, runtime->stop());

    // The next launch's settings hold no choice: the journaled pause is kept and answered.
    runtime.reset();
    // A stop alone keeps the worker lock held, so the first runtime is destroyed before its
    // successor is made and configured.
    runtime = WorkerRuntime::create(cursor, services());
    // Default settings carry no pause, so a true result can only come from the journal.
    EXPECT_TRUE(configure(AppSettings{}));
}

TEST_F(WorkerRuntimeLifecycleTest, AConfigurationAfterTheStopTakesTheLeaseAndThenRefuses) {
    run(io, runtime->stop());
    // The exception is caught by hand because its text matters; EXPECT_THROW would check the type
    // only.
    try {
        configure();
        FAIL() << "configured while stopping";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Corvane is stopping");
    }
    // One retirement and a held lock show the order of steps: the lease is taken first, and the
    // stop is noticed only afterwards, before an engine is built.
    EXPECT_EQ(retirements, 1);
    EXPECT_FALSE(lockFree(paths.workerLock()));
    EXPECT_FALSE(runtime->engine());
    EXPECT_FALSE(runtime->needsConfiguration()) << "a stopping runtime is not retried";
}

TEST_F(WorkerRuntimeLifecycleTest,
       ALinkedCodexHooksFileFailsAfterTheActivationAndARetryRebuildsOnceItIsGone) {
    // The temporary stream closes at the end of the statement, so the target is complete before
    // the link points to it. Only its being a link sets the hooks file apart.
    std::ofstream(folder / "elsewhere.json") << "{}";
    fs::create_symlink(folder / "elsewhere.json", home / ".codex/hooks.json");
    EXPECT_THROW(configure(), std::exception);
    // The next four checks mark how far the configuration got: routing and the native registry
    // exist, while the Codex backend and the engine do not. A maintainer who reorders the
    // construction has to revisit them.
    EXPECT_FALSE(runtime->engine());
    EXPECT_TRUE(runtime->routing());
    EXPECT_TRUE(runtime->native());
    EXPECT_FALSE(runtime->codexBackend());
    EXPECT_FALSE(lockFree(paths.workerLock())) << "the lease is kept";
    EXPECT_GT(fs::file_size(paths.continuationJournal()), 0u) << "the activation was journaled";
    EXPECT_TRUE(runtime->needsConfiguration());
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), WorkerRuntime::automationUnavailable);

    // Keeping the failed registry alive stops a new one from being allocated at its address, which
    // would make the inequality below unreliable.
    const std::shared_ptr<NativeExecutionRegistry> failedRegistry = runtime->native();
    // Removing a symlink deletes the link and leaves its target, so the retry finds no hooks file
    // at all.
    fs::remove(home / ".codex/hooks.json");
    EXPECT_FALSE(configure());
    EXPECT_TRUE(runtime->engine());
    EXPECT_NE(runtime->native(), failedRegistry) << "the registry is built again";
    EXPECT_EQ(retirements, 1) << "the lease is not taken again";
    EXPECT_FALSE(runtime->needsConfiguration());
    EXPECT_NO_THROW(perform(workerCommand::Snapshot{}));
}

TEST_F(WorkerRuntimeLifecycleTest, TheClaudeCodeProbeExistsOnlyForAnExecutableCandidate) {
    const fs::path first = folder / "first/claude";
    const fs::path second = folder / "second/claude";
    for (const fs::path& candidate : {first, second}) {
        fs::create_directories(candidate.parent_path());
        // A stream creates files without the execute bit, so both candidates exist but neither can
        // be run.
        std::ofstream(candidate) << "#!/bin/sh\n";
    }
    claudeCandidates = {first, second};
    // The fixture's own runtime was never configured in this test and can simply be replaced; the
    // later replacement needs a stop and a reset first.
    runtime = WorkerRuntime::create(cursor, services());
    configure();
    EXPECT_FALSE(runtime->claudeInventory()) << "neither file is executable";
    run(io, runtime->stop());

    // Only the second candidate becomes executable, so the search must pass over the first one
    // instead of giving up there.
    fs::permissions(second, fs::perms::owner_all);
    runtime.reset();
    runtime = WorkerRuntime::create(cursor, services());
    configure();
    EXPECT_TRUE(runtime->claudeInventory());
    run(io, runtime->stop());
}

TEST_F(WorkerRuntimeLifecycleTest, ASecondStartRunsNoSecondLoopAndAStartAfterTheStopNone) {
    configure();
    keepAwake(true);
    // Each refresh asks the power source once; the loop refreshes at once, then waits 5 s.
    run(io, runtime->start(true));
    // A second loop would refresh at once too and raise the count of power source reads to 2.
    run(io, runtime->start(false));
    testing::drain(io);
    EXPECT_EQ(powerSource->reads, 1) << "one monitor loop";
    EXPECT_FALSE(loopIdle()) << "the loop waits for its next refresh";

    run(io, runtime->stop());
    // Draining lets the handlers of the ended wait run, so the idle check sees the loop after it
    // has finished.
    testing::drain(io);
    ASSERT_TRUE(loopIdle()) << "the stop ended the loop";
    run(io, runtime->start(true));
    EXPECT_TRUE(loopIdle()) << "no loop was started";
    EXPECT_EQ(powerSource->reads, 1);
}

TEST_F(WorkerRuntimeLifecycleTest, TheRefreshRunsAtOnceAndThenOnTheBeatsOfTheProgramsLoop) {
    // The test moves this variable to set the time the program's loop sees; no real time passes
    // between beats.
    double now = 0;
    WorkerRuntime::Services shared = services();
    shared.periodicWork = testing::manualLoop(io.get_executor(), now);
    runtime = WorkerRuntime::create(cursor, shared);
    configure();
    keepAwake(true);
    run(io, runtime->start(true));
    EXPECT_EQ(powerSource->reads, 1) << "the first refresh runs at once";
    // The runtime joins the program's loop as a member and so depends on its beats for later
    // refreshes.
    EXPECT_EQ(shared.periodicWork->memberCount(), 1u);

    // The first refresh ended at 0 and the period is 5 s: a beat at 2 is too early, while a beat
    // at exactly 5 is due.
    now = 2;
    run(io, shared.periodicWork->beat());
    EXPECT_EQ(powerSource->reads, 1) << "less than a period after the first refresh ended";
    now = 5;
    run(io, shared.periodicWork->beat());
    EXPECT_EQ(powerSource->reads, 2);

    run(io, runtime->stop());
    // The stop takes the runtime out of the shared loop, which no longer ticks once it has no
    // members.
    EXPECT_EQ(shared.periodicWork->memberCount(), 0u);
    EXPECT_FALSE(shared.periodicWork->ticking());
}

// A refresh tells of a change only when what the tray shows of the worker changed: its first
// reading, then a newly scheduled resume; a refresh that finds the same says nothing.
TEST_F(WorkerRuntimeLifecycleTest, ARefreshTellsOfAChangedSummaryOnly) {
    int told = 0;
    const ChangeSignal::Connection listening = runtime->summaryChanged().connect([&] { ++told; });
    const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-000000000001";
    profile().chats[thread] = CodexThreadState{.id = ConversationRef::fromKey(thread),
                                               .latestTurn = "turn-1",
                                               .workspace = "/work/app",
                                               .phase = "completed"};
    configure();
    useExecutable(installCodexTool());
    refresh();
    EXPECT_EQ(told, 1);
    refresh();
    EXPECT_EQ(told, 1);

    // The clock is never advanced here, so a resume 30 minutes away stays scheduled and the last
    // refresh finds an unchanged summary.
    perform(workerCommand::Schedule{.thread = ChatDesignation(thread), .message = "Go on", .minutes = 30});
    EXPECT_EQ(told, 1) << "a command's own answer carries the change";
    // The command did not mark the summary as told, so this refresh still sees the new resume as a
    // difference and raises the count to 2.
    refresh();
    EXPECT_EQ(told, 2);
    refresh();
    EXPECT_EQ(told, 2);
}

TEST_F(WorkerRuntimeLifecycleTest, TheStopShutsTheEnginesDownReleasesTheAssertionAndKeepsTheLease) {
    configure();
    keepAwake(true);
    powerSource->onAC = true;
    refresh();
    // The assertion has to be held before the stop, or its release could not be observed.
    EXPECT_EQ(power->active(), 1);

    run(io, runtime->stop());
    EXPECT_EQ(power->active(), 0);
    EXPECT_FALSE(flags().active);
    // The lock outlasts the stop: while this runtime object lives, no other worker can take the
    // lease.
    EXPECT_FALSE(lockFree(paths.workerLock()));
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), WorkerRuntime::automationUnavailable);
}

} // namespace
} // namespace corvane::workerRuntimeLifecycleTests
