/*
 * Checks when the runtime's sources are started, switched to observing, rebuilt or turned off. A
 * test typically alters one outside condition, such as a running script, an installed host, the
 * clock or a held lock file, then runs `watchdogTick` and reads `screenOptions` or the source's
 * health. Replacing a source continues after the tick has returned, so those tests drain before
 * they look. The last test sends a real request through the hook socket to see which part answers
 * it.
 */
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/FileLock.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <future>
#include <gtest/gtest.h>

namespace corvane::appRuntimeSourcesTests {
namespace {

using testing::drain;
using testing::run;

// Prepares the saved settings and a terminal with one session but leaves the runtime unstarted, so
// each test can still change conditions that matter at the start.
struct SourcesFixture : testing::RuntimeFixture {
    SourcesFixture() {
        save(R"({"automationPaused":false})");
        terminal = std::make_shared<testing::FakeTerminal>();
        terminal->listed = {TerminalSession{"s1", "build", std::nullopt, "$ make\n"}};
    }
};

TEST_F(SourcesFixture, TheWatchdogSwitchesScreensToObservingWhileAnotherApprovalScriptRuns) {
    startRuntime();
    EXPECT_FALSE(runtime->screenOptions().observeOnly);

    // The flag alone changes nothing until the next tick looks for the script.
    scriptRunning = true;
    run(io, runtime->watchdogTick());
    EXPECT_TRUE(runtime->adhocScriptRunning().get());
    EXPECT_TRUE(runtime->screenOptions().observeOnly);

    scriptRunning = false;
    run(io, runtime->watchdogTick());
    EXPECT_FALSE(runtime->screenOptions().observeOnly);
    EXPECT_TRUE(
        run(io, runtime->updateSettings([](AppSettings& settings) { settings.iTermObserveOnly = true; })));
    // No script runs now, so the setting is enough by itself: screens are observed only if either
    // the script or the setting asks for it.
    EXPECT_TRUE(runtime->screenOptions().observeOnly);
}

TEST_F(SourcesFixture, AnotherApprovalScriptIsLookedForOnlyWhileTheTerminalCanBeScripted) {
    terminal->hostInstalled = false;
    scriptRunning = true;
    startRuntime();
    run(io, runtime->watchdogTick());
    // `scriptChecks` counts the lookups, so zero shows that the check was skipped, not that it ran
    // and found nothing.
    EXPECT_EQ(scriptChecks, 0);
    EXPECT_FALSE(runtime->adhocScriptRunning().get());

    terminal->hostInstalled = true;
    run(io, runtime->watchdogTick());
    EXPECT_EQ(scriptChecks, 1);
    EXPECT_TRUE(runtime->screenOptions().observeOnly);

    terminal->hostInstalled = false;
    run(io, runtime->watchdogTick());
    EXPECT_EQ(scriptChecks, 1);
    // The script still counts as running here. With the host gone the earlier finding is dropped
    // rather than kept, though no new lookup was made.
    EXPECT_FALSE(runtime->screenOptions().observeOnly);
}

TEST_F(SourcesFixture, AScreenSourceSilentLongerThanThreeScansAndTwentySecondsIsRebuilt) {
    startRuntime();
    const auto heartbeat = [this] { return health(SourceID::iTermScreens)->heartbeat; };
    const Date first = clock->now();
    // The test's clock moves only by `advance`, so the heartbeat can be compared exactly.
    ASSERT_EQ(heartbeat(), first); // the first scan

    clock->advance(26); // 3 × 2 s + 20 s: not yet stalled
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(heartbeat(), first);

    // Now 26.5 s have passed since the heartbeat, over the limit of 26 s; at exactly 26 s the
    // source was left alone, so the limit itself is still allowed.
    clock->advance(0.5);
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_EQ(heartbeat(), clock->now()); // a new source scanned at once
}

TEST_F(SourcesFixture, AHookSourceThatCouldNotListenIsTriedAgainByTheWatchdog) {
    // The directory has to exist before a lock file can be created in it, and the runtime that
    // would need it has not started yet.
    platform::createMissingDirectories(paths().run());
    // Holding this lock from the test keeps the hook source from listening, as another holder
    // would.
    auto taken = platform::FileLock::tryAcquire(paths().run() / "hook-v2.lock");
    startRuntime();
    // A source that cannot listen still exists and reports itself degraded; it is not null as it
    // is when nothing wants the socket.
    ASSERT_NE(runtime->hooks(), nullptr);
    EXPECT_FALSE(run(io, runtime->hooks()->isListening()));
    EXPECT_TRUE(std::holds_alternative<sourceStatus::Degraded>(health(SourceID::hooks)->status));

    taken.reset();
    run(io, runtime->watchdogTick());
    drain(io);
    EXPECT_TRUE(run(io, runtime->hooks()->isListening()));
    EXPECT_EQ(health(SourceID::hooks)->status,
              SourceStatus(sourceStatus::Ready{"Listening for agent permission requests"}));
}

TEST_F(SourcesFixture, CursorCommandLineScreensAreWatchedOnlyWhileCursorApprovalsAreOn) {
    startRuntime();
    // Before the first use there is no health entry at all. After being switched on and off, the
    // entry remains and says `Off`.
    EXPECT_FALSE(health(SourceID::cursorScreens));
    EXPECT_TRUE(run(io, runtime->saveCursorSettings(false, true)));
    drain(io);
    EXPECT_TRUE(health(SourceID::cursorScreens));
    EXPECT_TRUE(run(io, runtime->saveCursorSettings(false, false)));
    drain(io);
    EXPECT_EQ(health(SourceID::cursorScreens)->status, SourceStatus(sourceStatus::Off{}));
}

TEST_F(SourcesFixture, CursorHookRequestsAreDecidedByTheCursorRuntime) {
    startRuntime();
    HookPayload payload;
    payload.hookEventName = "beforeShellExecution";
    payload.sessionID = "c1";
    const HookRequest request(platform::randomUuid(), Agent::cursor, payload, HookContext(), 5);
    // The client call blocks its thread until an answer comes, and the answer is produced by `io`
    // on this thread, so the request needs a thread of its own.
    auto answer = std::async(std::launch::async,
                             [&] { return HookClient::request(request, paths().hookSocket(), 1.5); });
    testing::runUntil(io,
                      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // `FakeCursorRuntime` allows every hook request without asking the engine, so this answer and
    // the trace entry show that the request was routed there.
    EXPECT_EQ(answer.get(), HookDecision::allow);
    EXPECT_EQ(trace.back(), "cursor.hook");
}

} // namespace
} // namespace corvane::appRuntimeSourcesTests
