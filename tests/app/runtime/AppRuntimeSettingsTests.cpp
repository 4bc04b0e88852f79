/*
 * Changes settings through a running application runtime and checks three things apart: what is
 * stored, which messages the user sees, and what reaches the engine and the recording fakes. The
 * fixture starts the runtime first and then empties the trace, so an expected trace holds just the
 * calls that the test's own change caused. Saving and applying are separate steps: the result and
 * the messages are there when the awaited call returns, while applied settings are checked after a
 * drain. Setting `failSynchronize` makes the store refuse, which shows that a pause holds without
 * a save but a resume does not.
 */
#include "domain/core/Refusal.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::appRuntimeSettingsTests {
namespace {

using testing::drain;
using testing::run;
using testing::Trace;

struct SettingsFixture : testing::RuntimeFixture {
    std::vector<std::string> feedback;
    // The callback writes into `feedback` through `this`. Being declared after `feedback`, the
    // connection is destroyed before it, and both go before the runtime in the base fixture.
    ChangeSignal::Connection feedbackConnection;

    void SetUp() override {
        // Must be stored before the start: with a saved pause state the runtime comes up running
        // and does not take over the worker's.
        save(R"({"automationPaused":false})");
        std::filesystem::create_directories(folder / "cursor");
        testing::writeScript(folder / "bundle" / "corvane-hook", "#!/bin/sh\nexit 0\n");
        startRuntime();
        trace.clear();
        // Connected after the start, so `feedback` holds messages of the test's own saves alone.
        feedbackConnection = runtime->settingsSaveMessage().changed().connect(
            [this] { feedback.push_back(runtime->settingsSaveMessage().get()); });
    }

    // Asks the engine itself, so a test can tell the state in force from the one the runtime
    // publishes in `isPaused()`.
    PauseState enginePause() { return run(io, runtime->engine()->snapshot()).pause; }
};

TEST_F(SettingsFixture, AChangeIsSavedBeforeItIsApplied) {
    AppSettings changed = runtime->settings().get();
    changed.countdownSeconds = 90; // clamped to 60
    changed.cursorApprovalsEnabled = true;
    EXPECT_TRUE(run(io, runtime->saveSettings(changed)));
    EXPECT_EQ(feedback, (std::vector<std::string>{"Saving\u2026", "Saved"}));
    EXPECT_EQ(savedSettings()->countdownSeconds, 60);
    EXPECT_EQ(runtime->settings().get().countdownSeconds, 60);

    drain(io);
    EXPECT_EQ(run(io, runtime->engine()->snapshot()).countdown, 60.0);
    // The third argument of `continuation.start` is the countdown as stored: 90 was asked for, 60
    // is handed on.
    EXPECT_EQ(trace,
              (Trace{"cursor.approvals(true)", "codex.desiredCursorRecovery(false)",
                     "continuation.start(false, 30, 60)", "cursor.desktopApprovals(true), engine running"}));

    // A value that clamps to the settings in use changes nothing and says nothing.
    changed.countdownSeconds = 75;
    // 75 is cut to 60, which equals the value in use, so the call succeeds without a save and the
    // count stays at the two messages of the first save.
    EXPECT_TRUE(run(io, runtime->saveSettings(changed)));
    EXPECT_EQ(feedback.size(), 2u);
}

TEST_F(SettingsFixture, AFailedSaveKeepsThePreviousSettingsInUse) {
    defaults->failSynchronize = true;
    const AppSettings before = runtime->settings().get();
    // The second argument is the poll interval in seconds: it comes back as `pollSeconds` 4.0
    // below and, once saved, as a screen interval of 4000 ms.
    EXPECT_FALSE(run(io, runtime->updateTiming(5, 4.0)));
    EXPECT_EQ(feedback.back(), "Couldn\u2019t save. Your previous setting is still in use.");
    EXPECT_TRUE(runtime->settingsSaveError().get());
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(runtime->failedSettings());
    EXPECT_EQ(runtime->failedSettings()->pollSeconds, 4.0);
    EXPECT_EQ(runtime->settings().get(), before);
    // Without this drain the empty trace would prove little, since applying happens in work that
    // runs after the save returns.
    drain(io);
    EXPECT_TRUE(trace.empty()); // nothing applied

    defaults->failSynchronize = false;
    // The same change again, now stored: success must clear both the error and the kept copy of
    // the refused settings.
    EXPECT_TRUE(run(io, runtime->updateTiming(5, 4.0)));
    EXPECT_EQ(runtime->settingsSaveError().get(), std::nullopt);
    EXPECT_EQ(runtime->failedSettings(), std::nullopt);
    EXPECT_EQ(runtime->screenOptions().interval, std::chrono::milliseconds(4000));
}

// Pausing does not depend on the save, so a broken store cannot keep automation running. Resuming
// follows the opposite rule in the next test.
TEST_F(SettingsFixture, APauseHoldsEvenUnsaved) {
    defaults->failSynchronize = true;
    run(io, runtime->setPaused(true));
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));
    // Compared without a drain: the three calls are complete when `setPaused` returns. No other
    // call appears, because settings that were not saved are not applied.
    EXPECT_EQ(trace, (Trace{"cursor.setPaused(true)", "codex.pause(true)", "continuation.refresh"}));
    EXPECT_EQ(feedback.back(), "Couldn\u2019t save. Your previous setting is still in use.");
}

TEST_F(SettingsFixture, AResumeTakesEffectOnlyOnceSaved) {
    run(io, runtime->setPaused(true));
    EXPECT_EQ(savedSettings()->automationPaused, true);
    trace.clear();

    defaults->failSynchronize = true;
    // The runtime is paused, so this toggle asks for a resume. With the save refused, runtime and
    // engine both stay paused and no fake is called.
    run(io, runtime->togglePause());
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(enginePause(), PauseState(pauseState::Indefinitely{}));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(feedback.back(), "Couldn\u2019t save. Your previous setting is still in use.");

    defaults->failSynchronize = false;
    run(io, runtime->togglePause());
    EXPECT_FALSE(runtime->isPaused().get());
    EXPECT_EQ(savedSettings()->automationPaused, false);
    EXPECT_EQ(enginePause(), PauseState(pauseState::Running{}));
    // The resume reaches the Cursor runtime, the worker and the dashboard (beside the saved
    // settings being applied).
    std::erase_if(trace, [](const std::string& call) {
        // Keeps the three kinds of call that carry the resume. The successful save also applies
        // the settings, and those calls would otherwise mix into the order compared below.
        return !call.starts_with("cursor.setPaused") && !call.starts_with("codex.pause") &&
               !call.starts_with("continuation.refresh");
    });
    EXPECT_EQ(trace, (Trace{"cursor.setPaused(false)", "codex.pause(false)", "continuation.refresh"}));
}

TEST_F(SettingsFixture, ClaudeCoverageTurnsHookAnsweringAndScreenWatchingOffInOneSave) {
    EXPECT_TRUE(run(io, runtime->setClaudeCoverage(false)));
    // A single pair of messages shows that both switches went into one save; two saves would give
    // four messages.
    EXPECT_EQ(feedback, (std::vector<std::string>{"Saving\u2026", "Saved"}));
    EXPECT_FALSE(savedSettings()->hooksEnabled);
    EXPECT_FALSE(savedSettings()->iTermScreensEnabled);
    drain(io);
    // Nothing else wants the hook socket: it closes.
    EXPECT_EQ(runtime->hooks(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(paths().hookSocket()));
    EXPECT_EQ(health(SourceID::iTermScreens)->status, SourceStatus(sourceStatus::Off{}));

    // Installing Cursor's hooks brings it back.
    const CursorHookInstaller cursorHooks(folder / "cursor",
                                          paths().root() / "cursor" / "hooks-before-install.json");
    runtime->installCursorHooks(cursorHooks.preview(paths().helper(), true));
    drain(io);
    // The hook source was null a few lines above, so its return is asserted before it is
    // dereferenced.
    ASSERT_NE(runtime->hooks(), nullptr);
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
    EXPECT_FALSE(runtime->cursorEditHookMissing());
}

TEST_F(SettingsFixture, NothingChangesOnceShutdownBegan) {
    run(io, runtime->shutdown());
    // Drops whatever was published up to the end of the shutdown, so the later check for emptiness
    // covers the refused calls alone.
    feedback.clear();
    EXPECT_FALSE(run(io, runtime->setClaudeCoverage(false)));
    EXPECT_FALSE(run(io, runtime->saveCursorSettings(true, true)));
    EXPECT_TRUE(feedback.empty());
    // The stored value is still on, so the refused call did not write before returning false.
    EXPECT_TRUE(savedSettings()->hooksEnabled);
    try {
        runtime->installCursorHooks("");
        // Reached only if no exception came. It records a failure without throwing, so the handler
        // below is not entered by it.
        ADD_FAILURE() << "installing while stopping succeeded";
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.kind(), Refusal::Kind::unavailable);
        EXPECT_STREQ(failure.what(), "Corvane is stopping");
    }
}

} // namespace
} // namespace corvane::appRuntimeSettingsTests
