// The Cursor runtime's life: a backend that cannot be built, the refresh task, the pause and the
// driver's suspension generation, desktop approvals turned on and off (also overlapping), the
// snapshot it hands out and the inspection of desktop chat creation.

#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/async/WaitQueue.hpp"
#include "tests/app/cursor/CursorRuntimeBench.hpp"
#include "tests/app/runtime/ManualLoop.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvane::testing::cursorIntegrationTests {

// Turns the outcome of an operation into text that a test can compare in one line: the sentence of
// a Refusal, or "succeeded" when nothing was thrown. An operation that wrongly goes through
// therefore shows up as a readable mismatch. Exceptions outside the Refusal type are not caught
// here and fail the test by themselves.
std::string failureOf(CursorRuntimeBench& bench, asio::awaitable<void> operation) {
    try {
        bench.run(std::move(operation));
    } catch (const Refusal& failure) {
        return failure.what();
    }
    return "succeeded";
}

TEST(CursorIntegration, ARegistryThatCannotBeLoadedLeavesTheRuntimeWithoutABackend) {
    CursorRuntimeBench bench;
    // Not a regular file. (A symbolic link there fails to open: "The file couldn't be opened.")
    const std::filesystem::path registry = bench.harness.root / "registry.json";
    // A missing file makes remove return false rather than throw, so the name is free for the
    // directory either way. Both steps must come before build, because the runtime is already
    // without a backend once it is built.
    std::filesystem::remove(registry);
    std::filesystem::create_directory(registry);
    CursorIntegration& runtime = bench.build();

    EXPECT_EQ(runtime.backend(), nullptr);
    const CursorSnapshot snapshot = bench.run(runtime.snapshot());
    // The sentence says what is wrong; the file it is about follows, relative to the support folder.
    const std::string issue = "Cursor observation file ownership or type is invalid (cursor/registry.json)";
    EXPECT_EQ(snapshot.issue, issue);
    // Comparing the whole list shows that the failure is logged once, in the same words that the
    // snapshot carries as its issue.
    EXPECT_EQ(bench.log->messages(), std::vector<std::string>{"Cursor automation is unavailable: " + issue});
    EXPECT_EQ(snapshot.accountLabel, "Brinlow");

    AppSettings settings;
    settings.cursorApprovalsEnabled = true;
    // Starting with approvals switched on is accepted without a backend but begins no refresh
    // task. Enabling desktop approvals afterwards never gets as far as asking for a surface, which
    // the count of 0 shows.
    bench.run(runtime.start(settings, false));
    EXPECT_FALSE(runtime.refreshing());
    bench.run(runtime.setDesktopApprovalsEnabled(true, bench.engine));
    EXPECT_EQ(runtime.desktopApprovals(), nullptr);
    EXPECT_FALSE(runtime.desktopApprovalsActive());
    EXPECT_EQ(bench.surfacesMade, 0);

    // A hook that arrives while there is no backend still gets an answer, noDecision, instead of
    // an exception.
    HookRequest stop = bench.harness.hook("stop");
    EXPECT_EQ(bench.decide(stop), HookDecision::noDecision);
    const CursorTargetReference chat{AgentExecutionSurface::desktop, "ab",
                                     std::string(CursorBackendHarness::conversation)};
    EXPECT_EQ(failureOf(bench, runtime.inspectDesktopCreation(chat, std::nullopt)),
              "Select a verified local Cursor chat first");
}

TEST(CursorIntegration, StartingTwiceRunsOneRefreshTaskWhichStopEnds) {
    CursorRuntimeBench bench;
    CursorIntegration& runtime = bench.build();
    AppSettings settings;
    bench.run(runtime.start(settings, true));
    // If this second call began a pass of its own, the two counts below would read 2.
    bench.run(runtime.start(settings, true));
    EXPECT_TRUE(runtime.refreshing());
    // One pass so far: one account reading, one look at the hook file, which reached the backend.
    EXPECT_EQ(bench.harness.accountReads, 1);
    EXPECT_EQ(bench.hookChecks, 1);
    EXPECT_EQ(bench.run(runtime.snapshot()).hooks, (AgentCapability{true, "Cursor native hooks installed"}));

    bench.run(runtime.stop());
    EXPECT_FALSE(runtime.refreshing());
    // Lets the loop run whatever is still ready, so that a refresh that outlived stop would raise
    // the count before it is compared.
    testing::drain(bench.harness.io);
    EXPECT_EQ(bench.hookChecks, 1) << "a cancelled loop refreshes no more";
    // Stopping keeps the backend: it can still be asked for its status and reports itself stopped.
    EXPECT_TRUE(bench.run(bench.runtime->backend()->status()).stopped);
}

TEST(CursorIntegration, TheRefreshRunsAtOnceAndThenOnTheBeatsOfTheProgramsLoop) {
    CursorRuntimeBench bench;
    double now = 0;
    // The loop has to be set before build, which copies the pointer into the runtime's services.
    // Set later, it would not reach the runtime, which would then keep a loop of its own.
    bench.periodicWork = manualLoop(bench.harness.io.get_executor(), now);
    CursorIntegration& runtime = bench.build();
    bench.run(runtime.start(AppSettings{}, true));
    EXPECT_EQ(bench.hookChecks, 1);
    EXPECT_EQ(bench.periodicWork->memberCount(), 1u);

    now = 5;
    // The first check came from start itself; this beat, at time 5, brings the second. Hooks are
    // looked at again on the beat, while the account reading is reused.
    bench.run(bench.periodicWork->beat());
    EXPECT_EQ(bench.hookChecks, 2);
    EXPECT_EQ(bench.harness.accountReads, 1) << "the account read of the first pass is still fresh";

    bench.run(runtime.stop());
    EXPECT_EQ(bench.periodicWork->memberCount(), 0u);
    // The runtime has left the loop, so a further beat finds no member to call and the count stays
    // at 2.
    bench.run(bench.periodicWork->beat());
    EXPECT_EQ(bench.hookChecks, 2);
}

TEST(CursorIntegration, StopReturnsOnlyOnceTheRefreshUnderWayHasEnded) {
    CursorRuntimeBench bench;
    WaitQueue accountRead;
    // Holds the account reading open until the queue is woken, which freezes the first pass
    // halfway. The runtime's start returns all the same, so it does not wait for that pass to end.
    bench.harness.whileReadingAccount = [&accountRead] { return accountRead.wait(); };
    CursorIntegration& runtime = bench.build();
    bench.run(runtime.start(AppSettings{}, true));
    testing::drain(bench.harness.io);
    ASSERT_EQ(bench.harness.accountReads, 1) << "the first pass reads the account";

    // A value no counter can reach, so that a stop that has not returned yet can't be mistaken for
    // one that returned after 0 checks.
    int checksWhenStopped = -1;
    // Stop is spawned because running it to its end here would wait for an account reading that
    // this same test must release. The bench and the result are passed as parameters, not
    // captured: the lambda object dies with this statement, and a suspended coroutine would then
    // reach its captures through a dangling pointer.
    const auto stopped =
        spawn(bench.harness.io, [](CursorRuntimeBench& each, int& checks) -> asio::awaitable<void> {
            co_await each.runtime->stop();
            // Read in the same coroutine directly after stop returns, so that work finishing later
            // can't slip into the number.
            checks = each.hookChecks;
        }(bench, checksWhenStopped));
    testing::drain(bench.harness.io);
    EXPECT_FALSE(stopped->done) << "the pass under way still reads the account";

    accountRead.wakeAll();
    testing::drain(bench.harness.io);
    ASSERT_TRUE(stopped->done);
    EXPECT_EQ(checksWhenStopped, 1) << "the pass finished before stop returned";
    EXPECT_TRUE(bench.run(runtime.backend()->status()).stopped);
}

TEST(CursorIntegration, PausingAndStoppingStartANewSuspensionGenerationButResumingDoesNot) {
    CursorRuntimeBench bench;
    CursorIntegration& runtime = bench.build();
    // The runtime hands out its driver as const. The cast lets the test plant an admission in the
    // driver's state and watch what each transition does to it.
    auto& driver = const_cast<CursorDesktopDriver&>(runtime.desktop());
    const auto admission =
        CursorModelAdmission{bench.harness.desktopTarget(), "Auto Balance", bench.harness.clock->now()};
    // Later generations are compared with this starting value, so the test does not depend on
    // where the counter begins.
    const std::uint64_t first = driver.suspensionGeneration();

    driver.state().modelAdmission = admission;
    // Resuming a runtime that is not paused must leave the generation and the admission alone.
    bench.run(runtime.setPaused(false));
    EXPECT_EQ(driver.suspensionGeneration(), first);
    EXPECT_FALSE(driver.state().suspended);
    EXPECT_EQ(driver.state().modelAdmission, admission) << "resuming keeps the admission";
    EXPECT_FALSE(bench.run(runtime.backend()->status()).paused);

    // Pausing does three things to the driver at once: it raises the generation by one, marks it
    // suspended and drops the admission.
    bench.run(runtime.setPaused(true));
    EXPECT_EQ(driver.suspensionGeneration(), first + 1);
    EXPECT_TRUE(driver.state().suspended);
    EXPECT_FALSE(driver.state().modelAdmission);
    EXPECT_TRUE(bench.run(runtime.backend()->status()).paused);

    bench.run(runtime.setPaused(false));
    // The pause cleared the admission. It is put back so that its absence after stop is the work
    // of stop and not left over from the pause.
    driver.state().modelAdmission = admission;
    bench.run(runtime.stop());
    // The pause made it first + 1 and stop adds one more. The resume in between added nothing, or
    // this would be first + 3.
    EXPECT_EQ(driver.suspensionGeneration(), first + 2);
    EXPECT_TRUE(driver.state().suspended);
    EXPECT_FALSE(driver.state().modelAdmission);
    EXPECT_TRUE(runtime.paused());
}

TEST(CursorIntegration, DesktopApprovalsAreActiveOnlyWithTheSourceTheSwitchAndNoPause) {
    CursorRuntimeBench bench;
    // The bench starts with the approvals switch on and nothing paused, so the missing source is
    // the one condition that fails in the next line.
    CursorIntegration& runtime = bench.started(false);
    EXPECT_FALSE(runtime.desktopApprovalsActive()) << "no source";

    bench.run(runtime.setDesktopApprovalsEnabled(true, bench.engine));
    const auto source = runtime.desktopApprovals();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(runtime.desktopApprovalTaskRunning());
    EXPECT_TRUE(runtime.desktopApprovalsActive());
    bench.run(runtime.setDesktopApprovalsEnabled(true, bench.engine));
    EXPECT_EQ(runtime.desktopApprovals(), source) << "a second enabling keeps the first source";
    EXPECT_EQ(bench.surfacesMade, 1);

    runtime.setApprovalsEnabled(false);
    EXPECT_FALSE(runtime.desktopApprovalsActive()) << "the switch is off, the source runs";
    // The switch goes back on before the pause, so that the pause alone explains the next false.
    runtime.setApprovalsEnabled(true);
    bench.run(runtime.setPaused(true));
    EXPECT_FALSE(runtime.desktopApprovalsActive()) << "paused";

    bench.run(runtime.setDesktopApprovalsEnabled(false, bench.engine));
    EXPECT_EQ(runtime.desktopApprovals(), nullptr);
    EXPECT_FALSE(runtime.desktopApprovalTaskRunning());
    // Disabling when no source is left is accepted and changes nothing.
    bench.run(runtime.setDesktopApprovalsEnabled(false, bench.engine));
    EXPECT_EQ(runtime.desktopApprovals(), nullptr);
}

TEST(CursorIntegration, TheSnapshotCarriesTheRunningSourcesStatusForAnUnknownVersion) {
    CursorRuntimeBench bench;
    CursorIntegration& runtime = bench.build();
    const CursorSnapshot without = bench.run(runtime.snapshot());
    EXPECT_FALSE(without.desktopApproval);

    // Start has not been called here: a source can be made and report its status on a runtime that
    // was only built.
    bench.run(runtime.setDesktopApprovalsEnabled(true, bench.engine));
    const auto source = runtime.desktopApprovals();
    ASSERT_NE(source, nullptr);
    const CursorSnapshot snapshot = bench.run(runtime.snapshot());
    // The comparison with the capability for "unknown" rests on this: as long as no version has
    // been read, the snapshot asks the source about that word.
    ASSERT_FALSE(snapshot.desktopVersion) << "nothing read yet";
    EXPECT_EQ(snapshot.desktopApproval, (AgentCapability{true, bench.run(source->diagnostic())}));
    EXPECT_EQ(snapshot.desktopApprovals, bench.run(source->approvalCapability("unknown")));
}

// Turning desktop approvals on and off while an earlier call still awaits its new source: the
// last call decides, and no overtaken source is kept or runs.
TEST(CursorIntegration, OverlappingSwitchesEndAsTheLastOneSays) {
    {
        CursorRuntimeBench bench;
        CursorIntegration& runtime = bench.started(false);
        // Both operations are spawned before the loop is drained, so neither has finished when the
        // other is queued. Running them one after the other would not overlap them.
        const auto on = spawn(bench.harness.io, runtime.setDesktopApprovalsEnabled(true, bench.engine));
        const auto off = spawn(bench.harness.io, runtime.setDesktopApprovalsEnabled(false, bench.engine));
        testing::drain(bench.harness.io);
        ASSERT_TRUE(on->done && off->done);
        EXPECT_EQ(runtime.desktopApprovals(), nullptr) << "enable overlapped by a disable";
        EXPECT_FALSE(runtime.desktopApprovalTaskRunning());
        // The enabling did get as far as making its surface, so the disabling overtook a source
        // under construction, not a call that had done nothing.
        EXPECT_EQ(bench.surfacesMade, 1);
    }
    {
        CursorRuntimeBench bench;
        CursorIntegration& runtime = bench.started(false);
        const auto first = spawn(bench.harness.io, runtime.setDesktopApprovalsEnabled(true, bench.engine));
        const auto second = spawn(bench.harness.io, runtime.setDesktopApprovalsEnabled(true, bench.engine));
        testing::drain(bench.harness.io);
        ASSERT_TRUE(first->done && second->done);
        // Enabling twice in sequence makes one surface, because the second call finds the first
        // source. Here neither finds one, so two are made and one of them is kept.
        EXPECT_EQ(bench.surfacesMade, 2) << "both calls built a source";
        EXPECT_NE(runtime.desktopApprovals(), nullptr) << "two overlapping enables";
        EXPECT_TRUE(runtime.desktopApprovalTaskRunning());
    }
}

TEST(CursorIntegration, ACreationInspectionNeedsTheExactChatOfTheBackend) {
    CursorRuntimeBench bench;
    CursorIntegration& runtime = bench.started(false);
    bench.harness.sessions = {
        bench.harness.readChat(CursorBackendHarness::conversation, "Chat", AgentExecutionSurface::desktop)};
    // The sessions set above reach the runtime's snapshot through this refresh, so it has to come
    // before the chats are read.
    bench.run(runtime.backend()->refresh(true));
    const CursorSnapshot listed = bench.run(runtime.snapshot());
    ASSERT_FALSE(listed.chats.empty());
    ASSERT_TRUE(listed.chats.front().id.cursorTarget());
    const CursorTargetReference chat = *listed.chats.front().id.cursorTarget();
    // The same conversation id in upper case names another chat.
    CursorTargetReference upper = chat;
    std::ranges::transform(upper.conversationID, upper.conversationID.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Guards the premise: an id without letters would equal its upper-case form, and the refusal
    // below would then prove nothing.
    ASSERT_NE(upper, chat);

    EXPECT_EQ(failureOf(bench, runtime.inspectDesktopCreation(upper, std::nullopt)),
              "Select a verified local Cursor chat first");
    EXPECT_FALSE(bench.run(runtime.snapshot()).desktopCreation);

    // The exact chat reaches the driver, whose refusal passes on unchanged and records nothing.
    try {
        bench.run(runtime.inspectDesktopCreation(chat, std::nullopt));
        // Without this line a call that quietly succeeded would pass the test, since the
        // expectation on the error sits in the catch block.
        ADD_FAILURE() << "inspected without Accessibility";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error.kind(), CodexQueueError::Kind::couldNotRun) << error.what();
    }
    EXPECT_FALSE(bench.run(runtime.snapshot()).desktopCreation);
}

} // namespace corvane::testing::cursorIntegrationTests
