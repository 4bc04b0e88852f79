/*
 * Sends worker commands to a started runtime and compares what it answers with what it did: its
 * paused flag, the saved settings, the engine's pause and the commands that reached the worker. A
 * test chooses withCodex before calling start, which also forgets the calls made during startup.
 * Commands then go through handle, or through refusal where the text of an error is wanted. Failed
 * saves are provoked with failSynchronize, and timed pauses need both the clock moved by hand and
 * the io context run afterwards.
 */
#include "domain/core/Refusal.hpp"
#include "domain/core/WireError.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace corvane::appRuntimeControlTests {
namespace {

using samples::uuid;
using testing::drain;
using testing::run;
using testing::Trace;
namespace worker = workerCommand;

// Both texts are compared whole with what the exceptions say, so a change of wording in the
// runtime has to be repeated here.
const std::string scopeRefusal = "Work distribution and Cursor auto-resume are not available in v1";
const std::string workerUnavailable = "Codex automation is unavailable; retry setup in the dashboard";

struct ControlFixture : testing::RuntimeFixture {
    // The settings are written before any test calls start, so each runtime begins with automation
    // running.
    void SetUp() override { save(R"({"automationPaused":false})"); }
    void start() {
        startRuntime();
        // Startup makes calls of its own. Without clearing both lists, the exact comparisons in
        // the tests would include them. The codex object is used here even when withCodex is
        // false, so it must exist in either case.
        trace.clear();
        codex->performed.clear();
    }

    // Runs the command's coroutine to its end on io. An exception it throws comes out of this
    // call, which refusal and the tests with their own catch blocks rely on.
    WorkerSnapshot handle(WorkerCommand command) {
        return run(io, runtime->handleControlCommand(std::move(command)));
    }
    // The refusal's text, or "accepted".
    std::string refusal(WorkerCommand command) {
        // The snapshot of an accepted command is dropped, so this suits only tests that care
        // whether and why a command was refused.
        try {
            handle(std::move(command));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "accepted";
    }
    // Asks the engine itself, because isPaused tells only whether there is a pause and not whether
    // it has an end.
    PauseState enginePause() { return run(io, runtime->engine()->snapshot()).pause; }
};

TEST_F(ControlFixture, PauseCommandsPauseAndResumeEverything) {
    withCodex = false;
    start();
    // The cases share one runtime and their order matters: each pause starts from a running state
    // and each resume has a pause to end. Moving a case could let it pass without changing
    // anything.
    const struct {
        const char* name;
        WorkerCommand command;
        bool paused;
    } cases[] = {
        {"stop", worker::Stop{}, true},
        {"resume", worker::Resume{}, false},
        {"pause", worker::Pause{true}, true},
        {"pause false", worker::Pause{false}, false},
        {"pause with no end", worker::PauseUntil{std::nullopt}, true},
        {"resume again", worker::Resume{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerSnapshot snapshot = handle(c.command);
        EXPECT_EQ(runtime->isPaused().get(), c.paused);
        EXPECT_EQ(savedSettings()->automationPaused, c.paused);
        EXPECT_EQ(enginePause(),
                  c.paused ? PauseState(pauseState::Indefinitely{}) : PauseState(pauseState::Running{}));
        // Without the worker runtime the answer is what the runtime knows by itself.
        EXPECT_EQ(snapshot.configuration.paused, c.paused);
        EXPECT_EQ(snapshot.heartbeat, clock->now());
    }
    // Stopping automation does not stop the application.
    EXPECT_FALSE(runtime->stopping().get());
}

TEST_F(ControlFixture, ATimedPauseReachesTheEngineAndEndsItself) {
    withCodex = false;
    start();
    const Date end = clock->now().advanced(0.05);
    const WorkerSnapshot snapshot = handle(worker::PauseUntil{end});
    // The engine holds the exact end, while the settings checked below hold only a yes or no.
    EXPECT_EQ(enginePause(), PauseState(pauseState::Until{end}));
    EXPECT_EQ(snapshot.configuration.pauseUntil, end);
    // The settings keep no end: a restart meanwhile stays paused.
    EXPECT_EQ(savedSettings()->automationPaused, true);

    // Moving the clock to the end is not enough by itself: io has to run until the runtime has
    // noticed and resumed without a command.
    clock->advance(0.05);
    testing::runUntil(io, [&] { return !runtime->isPaused().get(); });
    EXPECT_EQ(savedSettings()->automationPaused, false);
    EXPECT_EQ(enginePause(), PauseState(pauseState::Running{}));
    // The Cursor runtime paused and resumed with it.
    std::erase_if(trace, [](const std::string& call) { return !call.starts_with("cursor.setPaused"); });
    // With the other calls filtered out, this asks for exactly one pause and one resume, in that
    // order.
    EXPECT_EQ(trace, (Trace{"cursor.setPaused(true)", "cursor.setPaused(false)"}));
}

TEST_F(ControlFixture, ATimedPauseWhoseEndCannotBeSavedStaysPaused) {
    withCodex = false;
    start();
    handle(worker::PauseUntil{clock->now().advanced(0.02)});
    // Saving starts to fail only after the pause itself was saved, so it is the resume at the end
    // that cannot be written.
    defaults->failSynchronize = true;
    clock->advance(0.02);
    // The engine's pause loses its end instead of being lifted, which keeps it in step with the
    // settings that still say paused.
    testing::runUntil(io, [&] { return enginePause() == PauseState(pauseState::Indefinitely{}); });
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(savedSettings()->automationPaused, true);
}

TEST_F(ControlFixture, ALaterPauseOutlastsATimedOne) {
    withCodex = false;
    start();
    handle(worker::PauseUntil{clock->now().advanced(0.02)});
    // Stop replaces the timed pause, so the end that was set 0.02 ahead must no longer resume
    // anything.
    handle(worker::Stop{});
    clock->advance(0.02);
    // An io context that has run out of work returns at once from later runs until it is
    // restarted. The 100 milliseconds then give a leftover timer ample time to fire, which would
    // show as a resume.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));

    // An end that has passed already gives a pause without an end, never a resume.
    handle(worker::Resume{});
    // An end equal to the present moment is the boundary case, and it already counts as passed.
    handle(worker::PauseUntil{clock->now()});
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));
    EXPECT_TRUE(runtime->isPaused().get());
}

TEST_F(ControlFixture, APauseThatCannotBeSavedHoldsButIsRefused) {
    withCodex = false;
    start();
    defaults->failSynchronize = true;
    const std::string notSaved = "The file couldn\u2019t be saved.";
    // The command is refused, yet the pause takes effect in the runtime and the engine. Only the
    // saved value stays at false, and the failure is kept so that it can be retried.
    EXPECT_EQ(refusal(worker::Stop{}), notSaved);
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));
    EXPECT_EQ(savedSettings()->automationPaused, false);
    EXPECT_TRUE(runtime->saveFailures().failure());
    const Date end = clock->now().advanced(60);
    // This second failure takes the place of the first: the retry below brings back the pause with
    // this end, not the endless one from Stop.
    EXPECT_EQ(refusal(worker::PauseUntil{end}), notSaved);

    // Try Again repeats the change, which is saved once the preferences can be written again.
    defaults->failSynchronize = false;
    runtime->saveFailures().retry();
    // The retry leaves its work on io, so its result can be seen only after draining.
    drain(io);
    EXPECT_FALSE(runtime->saveFailures().failure());
    EXPECT_EQ(savedSettings()->automationPaused, true);
    EXPECT_EQ(enginePause(), PauseState(pauseState::Until{end}));

    // A resume that cannot be saved is refused and leaves automation paused.
    defaults->failSynchronize = true;
    // Pausing and resuming differ on a failed save: a pause holds anyway, while a resume has no
    // effect and even the end of the current pause is kept.
    EXPECT_EQ(refusal(worker::Resume{}), notSaved);
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Until{end}));

    // A later change replaces the failed one: Try Again then has nothing left to repeat.
    defaults->failSynchronize = false;
    handle(worker::Stop{});
    runtime->saveFailures().retry();
    drain(io);
    EXPECT_FALSE(runtime->saveFailures().failure());
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));
}

TEST_F(ControlFixture, CursorSwitchesAreSavedOnlyWhenTheCommandIsPerformed) {
    start();
    const AppSettings before = *savedSettings();
    // Turning Cursor auto-resume on is refused before anything is saved.
    EXPECT_EQ(refusal(worker::Cursor{cursorCommand::Configure{true, true}}), scopeRefusal);
    EXPECT_EQ(*savedSettings(), before);
    EXPECT_TRUE(codex->performed.empty());

    // The first flag is auto-resume and the second approvals. With the first off the command is
    // within scope, so it gets as far as saving.
    const WorkerCommand approvals = worker::Cursor{cursorCommand::Configure{false, true}};
    defaults->failSynchronize = true;
    const std::string failure = refusal(approvals);
    EXPECT_EQ(std::optional(failure), runtime->settingsSaveError().get());
    // Saving comes before performing: when the switch cannot be saved, the worker never hears of
    // the command.
    EXPECT_TRUE(codex->performed.empty());

    defaults->failSynchronize = false;
    handle(approvals);
    EXPECT_TRUE(savedSettings()->cursorApprovalsEnabled);
    EXPECT_EQ(codex->performed, std::vector<WorkerCommand>{approvals});
}

TEST_F(ControlFixture, RefusalsBeforeAnyWork) {
    start();
    // Pausing first shows that a retired command is refused as retired and not because automation
    // is paused.
    handle(worker::Stop{});
    // Stop has itself reached the worker, so it is removed before the check that none of the
    // refused commands did.
    codex->performed.clear();
    // As minutes this fits the type, but multiplied by 60 it does not, so the command must be
    // refused before the seconds are calculated.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        WorkerCommand command;
        std::string text;
    } cases[] = {
        {"retired while paused", worker::CancelApproval{"p"}, "GUI permission automation has been retired"},
        {"retired", worker::ApprovalShown{"p"}, "GUI permission automation has been retired"},
        {"minutes whose seconds overflow", worker::Schedule{ChatDesignation("c"), "m", huge},
         "Usage: --worker-schedule <chat> <minutes> <message>"},
        {"no minutes", worker::Schedule{ChatDesignation("c"), "m", 0},
         "Usage: --worker-schedule <chat> <minutes> <message>"},
        {"a negative offset", worker::WorkHistory{uuid(1), uuid(2), -1},
         "Usage: --worker-work-history <task UUID> <run UUID> <offset>"},
        {"no cents", worker::Cursor{cursorCommand::QualifyUsage{0}},
         "Usage: --cursor-qualify-usage <included-monthly-cents>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            handle(c.command);
            // Reached only when handle did not throw. An exception of another type than Refusal is
            // not caught below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const Refusal& failure) {
            EXPECT_EQ(failure.what(), c.text);
            EXPECT_EQ(failure.kind(), Refusal::Kind::invalid);
        }
    }
    EXPECT_TRUE(codex->performed.empty());
}

TEST_F(ControlFixture, OtherCommandsGoToTheWorkerRuntime) {
    start();
    const WorkerCommand schedule = worker::Schedule{ChatDesignation("c"), "m", 1440};
    handle(schedule);
    handle(worker::Discover{});
    handle(worker::Stop{});
    // Stop arrives as Pause{true} followed by a Snapshot that supplies the answer, while the
    // schedule and the discovery are passed on unchanged with nothing after them.
    EXPECT_EQ(codex->performed, (std::vector<WorkerCommand>{schedule, worker::Discover{}, worker::Pause{true},
                                                            worker::Snapshot{}}));
}

TEST_F(ControlFixture, WithoutTheWorkerRuntimeOnlyTheSnapshotIsAnswered) {
    withCodex = false;
    start();
    AppSettings settings = runtime->settings().get();
    settings.codexContinuationEnabled = true;
    settings.codexContinuationRetryMinutes = 45;
    // The snapshot below must repeat these values, so the test ends here if they were not saved.
    ASSERT_TRUE(run(io, runtime->saveSettings(settings)));
    const WorkerSnapshot snapshot = handle(worker::Snapshot{});
    EXPECT_TRUE(snapshot.configuration.enabled);
    EXPECT_EQ(snapshot.configuration.retryMinutes, 45);
    EXPECT_FALSE(snapshot.configuration.paused);

    const std::string chat = "cursor:desktop:3530310061002f72:6f9619ff-8b86-d011-b42d-00c04fc964ff";
    // The scope is checked before the worker's availability: Configure with its first flag on gets
    // the scope refusal, with it off the one about the missing worker.
    const struct {
        const char* name;
        WorkerCommand command;
        std::string text;
    } cases[] = {
        {"work first meets the release scope", worker::Work{workQueueCommand::Cancel{uuid(1)}}, scopeRefusal},
        {"Cursor auto-resume", worker::Cursor{cursorCommand::Configure{true, false}}, scopeRefusal},
        {"Cursor local environment",
         worker::Cursor{cursorCommand::SelectDesktopCreationLocalEnvironment{ChatDesignation(chat)}},
         scopeRefusal},
        {"Cursor creation inspection",
         worker::Cursor{cursorCommand::InspectDesktopCreation{ChatDesignation(chat)}}, workerUnavailable},
        {"discover", worker::Discover{}, workerUnavailable},
        {"Cursor approvals", worker::Cursor{cursorCommand::Configure{false, true}}, workerUnavailable},
        {"work page", worker::WorkPage{0}, workerUnavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.command), c.text) << c.name;
    // The refused Cursor switches were not saved.
    EXPECT_FALSE(savedSettings()->cursorApprovalsEnabled);
}

TEST_F(ControlFixture, AskingForTheDashboardTellsItsObserversAndNeedsNothingOfTheWorker) {
    start();
    int requests = 0;
    const ChangeSignal::Connection observing = runtime->dashboardRequests().connect([&] { ++requests; });
    const WorkerSnapshot snapshot = handle(worker::ShowDashboard{});
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(snapshot.configuration.paused);
    // Unlike Stop, this command does not even ask the worker for a snapshot to answer with.
    EXPECT_TRUE(codex->performed.empty());

    run(io, runtime->shutdown());
    EXPECT_EQ(refusal(worker::ShowDashboard{}), "Corvane is stopping");
    // The count stays at 1 because the refusal comes before the observers are told.
    EXPECT_EQ(requests, 1);
}

TEST_F(ControlFixture, NothingIsAnsweredOnceStoppingOrGone) {
    start();
    run(io, runtime->shutdown());
    // Even a command that only reads is refused after shutdown.
    EXPECT_EQ(refusal(worker::Snapshot{}), "Corvane is stopping");

    // An empty weak pointer stands for a runtime already destroyed. The static overload must
    // report that as unavailable without reaching for the object.
    std::weak_ptr<AppRuntime> gone;
    try {
        run(io, AppRuntime::handleControlCommand(gone, worker::Snapshot{}));
        ADD_FAILURE() << "answered";
    } catch (const WireError& error) {
        EXPECT_EQ(error.kind(), WireError::unavailable);
    }
}

} // namespace
} // namespace corvane::appRuntimeControlTests
