// The Cursor runtime's decisions on Cursor hook requests: what the desktop approval source is told
// of desktop events, and when a permission request is allowed after the engine's countdown.

#include "domain/cursor/CursorRegistryState.hpp"
#include "tests/app/cursor/CursorRuntimeBench.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorIntegrationHookTests {

using Phase = CodexWorkState::Phase;

HookRequest desktopShell(const CursorBackendHarness& harness, std::string command = "git status") {
    HookRequest request = harness.desktopHook("beforeShellExecution");
    request.cursorEvent->command = std::move(command);
    request.cursorEvent->cwd = harness.workspace.string();
    return request;
}

// A command-line shell request of the agent whose permission handling is proven, after its prompt
// was recorded in turn "gen-1".
struct CommandLineBench {
    CommandLineBench() {
        bench.harness.store(
            [&](CursorRegistryState& state) { state.cliApprovalVersion = bench.harness.account.cliVersion; });
        bench.started(false);
        EXPECT_EQ(bench.decide(bench.harness.hook("beforeSubmitPrompt")), HookDecision::allow);
    }

    HookRequest shell() const {
        HookRequest request = bench.harness.hook("beforeShellExecution");
        request.cursorEvent->command = "git status";
        request.cursorEvent->cwd = bench.harness.workspace.string();
        return request;
    }

    std::shared_ptr<Spawned<HookDecision>> ask(const HookRequest& request) {
        return spawn(bench.harness.io,
                     bench.runtime->handleHookRequest(request, HookPeer{::getpid()}, bench.engine));
    }

    CursorRuntimeBench bench;
};

TEST(CursorIntegrationHooks, ARequestWithoutACursorEventGetsNoDecisionAndIsNotRecorded) {
    CursorRuntimeBench bench;
    bench.started(true);
    HookRequest request = bench.harness.desktopHook("stop");
    request.cursorEvent.reset();
    const CursorRegistryState before = bench.harness.stored();
    EXPECT_EQ(bench.decide(request), HookDecision::noDecision);
    EXPECT_EQ(bench.harness.stored().sessions, before.sessions);
}

TEST(CursorIntegrationHooks, ARegisteredDesktopShellCommandIsLeftToTheSourceUntilItsChatMovesOn) {
    CursorRuntimeBench bench;
    bench.started(true);
    EXPECT_EQ(bench.decide(desktopShell(bench.harness)), HookDecision::noDecision);
    EXPECT_EQ(bench.pending(), 1U) << "the source holds the command for its Run card";

    // The chat's stop is recorded and answered; the source lets the command go.
    EXPECT_EQ(bench.decide(bench.harness.desktopHook("stop")), HookDecision::allow);
    EXPECT_EQ(bench.pending(), 0U);
}

TEST(CursorIntegrationHooks, DesktopEventsSkipTheSourceWhenItIsOffOrTheEventNamesNoChat) {
    {
        CursorRuntimeBench bench;
        bench.started(false);
        // Straight to the permission step, where a desktop request is never ready.
        EXPECT_EQ(bench.decide(desktopShell(bench.harness)), HookDecision::noDecision);
    }
    {
        CursorRuntimeBench bench;
        bench.started(true);
        HookRequest request = desktopShell(bench.harness);
        request.context.entrypoint = "Cursor-Desktop";
        EXPECT_EQ(bench.decide(request), HookDecision::noDecision);
        EXPECT_EQ(bench.pending(), 0U) << "only the exact entry point is the desktop";
    }
}

TEST(CursorIntegrationHooks, AnUnrecordedDesktopEditTellsTheSourceWhy) {
    CursorRuntimeBench bench;
    bench.started(true);
    HookRequest request = bench.harness.desktopHook("preToolUse");
    request.cursorEvent->toolName = "Write";
    request.context.agentProcessBirth = "1-1-0"; // a caller that cannot be verified
    const std::string reason = bench.run(bench.runtime->backend()->hookRejection(request));
    ASSERT_FALSE(reason.empty());

    EXPECT_EQ(bench.decide(request), HookDecision::noDecision);
    const std::string status = bench.run(bench.runtime->desktopApprovals()->statusText());
    EXPECT_NE(status.find("hook rejected: " + reason), std::string::npos) << status;
}

TEST(CursorIntegrationHooks, ACommandLinePermissionIsAllowedOnlyAfterTheCountdownAndAFreshLook) {
    CommandLineBench lines;
    const auto decision = lines.ask(lines.shell());
    testing::drain(lines.bench.harness.io);
    EXPECT_FALSE(decision->done) << "the countdown runs";
    const int readsBefore = lines.bench.harness.accountReads;

    lines.bench.finishCountdown();
    testing::drain(lines.bench.harness.io);
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::allow);
    EXPECT_GT(lines.bench.harness.accountReads, readsBefore) << "the account was read again";
}

TEST(CursorIntegrationHooks, APermissionEndsWithoutAnAllowWhenThingsChangeDuringTheCountdown) {
    struct Case {
        const char* name;
        std::function<void(CursorRuntimeBench&)> meanwhile;
    };
    const Case cases[] = {
        {"paused", [](CursorRuntimeBench& bench) { bench.run(bench.runtime->setPaused(true)); }},
        {"approvals turned off",
         [](CursorRuntimeBench& bench) { bench.runtime->setApprovalsEnabled(false); }},
        {"the account can no longer be read",
         [](CursorRuntimeBench& bench) { bench.harness.accountFailure = "Cursor is signed out"; }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandLineBench lines;
        const auto decision = lines.ask(lines.shell());
        testing::drain(lines.bench.harness.io);
        testCase.meanwhile(lines.bench);
        lines.bench.finishCountdown();
        testing::drain(lines.bench.harness.io);
        ASSERT_TRUE(decision->done);
        EXPECT_EQ(decision->value, HookDecision::noDecision);
    }
}

TEST(CursorIntegrationHooks, AnUnrecordedPermissionNeverStartsACountdown) {
    CommandLineBench lines;
    HookRequest stranger = lines.shell();
    stranger.context.agentProcessBirth = "1-1-0";
    EXPECT_EQ(lines.bench.decide(stranger), HookDecision::noDecision);
    EXPECT_TRUE(lines.bench.run(lines.bench.engine->snapshot()).prompts.empty());
}

} // namespace corvane::testing::cursorIntegrationHookTests
