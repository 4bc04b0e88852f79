// The Cursor runtime's decisions on Cursor hook requests: what the desktop approval source is told
// of desktop events, and when a permission request is allowed after the engine's countdown.

#include "domain/cursor/CursorRegistryState.hpp"
#include "engine/sources/HookSource.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/cursor/CursorRuntimeBench.hpp"
#include "tests/support/ChildProgram.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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
        // Answered at once whatever is decided; recorded while the loop runs on.
        EXPECT_EQ(bench.decide(bench.harness.hook("beforeSubmitPrompt")), HookDecision::noDecision);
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

TEST(CursorIntegrationHooks, ACommandLineHookAnsweredBeforeItsRecordIsStillRecordedBeforeTheNextHook) {
    CommandLineBench lines;
    // The next turn's prompt and its shell request arrive back to back: the request belongs to
    // that turn only once the prompt is recorded.
    HookRequest prompt = lines.bench.harness.hook("beforeSubmitPrompt", "gen-2");
    HookRequest shell = lines.shell();
    shell.cursorEvent->generationID = "gen-2";
    const auto answered = lines.ask(prompt);
    const auto decision = lines.ask(shell);
    testing::drain(lines.bench.harness.io);
    ASSERT_TRUE(answered->done);
    EXPECT_EQ(answered->value, HookDecision::noDecision);
    const CursorRegistryState stored = lines.bench.harness.stored();
    const std::string chat = lines.bench.harness.cliTarget().key();
    const auto session = std::ranges::find(stored.sessions, chat, [](const CursorSessionObservation& each) {
        return each.state.thread.id.key();
    });
    ASSERT_NE(session, stored.sessions.end());
    EXPECT_EQ(session->state.thread.latestTurn, "gen-2");

    EXPECT_FALSE(decision->done) << "the countdown runs for the recorded request";

    lines.bench.finishCountdown();
    testing::drain(lines.bench.harness.io);
    ASSERT_TRUE(decision->done);
    EXPECT_EQ(decision->value, HookDecision::allow);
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

// Cursor's agent tool (the compiled fake in the Cursor home) runs the built hook tool for
// three events, which reach the runtime through a real hook source and the approval engine: the
// chat's prompt, a shell command of that chat, allowed once the countdown ran, and the same
// command signed by another Cursor account, left to the user.
TEST(CursorIntegrationHooks, TheBuiltHookToolAnswersCursorFromTheRuntimesDecision) {
    CursorRuntimeBench bench;
    CursorBackendHarness& harness = bench.harness;
    harness.store([&](CursorRegistryState& state) { state.cliApprovalVersion = harness.account.cliVersion; });
    bench.started(false);
    const std::filesystem::path agent = bench.cursor.installation().cli();
    HookSource source(
        harness.io.get_executor(), bench.engine, AppPaths(harness.home / ".local/share/Corvane").hookSocket(),
        [&](const HookRequest& request, const HookPeer& peer) {
            return bench.runtime->handleHookRequest(request, peer, bench.engine);
        },
        []() -> asio::awaitable<bool> { co_return true; });
    bench.run(source.start());

    const auto event = [&](std::string name, std::string_view conversation) {
        nlohmann::json line = {{"hook_event_name", std::move(name)},
                               {"conversation_id", std::string(conversation)},
                               {"generation_id", "gen-1"},
                               {"user_email", CursorBackendHarness::email},
                               {"workspace_roots", {harness.workspace.string()}}};
        return line;
    };
    nlohmann::json prompt = event("beforeSubmitPrompt", CursorBackendHarness::conversation);
    prompt["prompt"] = "Fix the failing tests";
    nlohmann::json shell = event("beforeShellExecution", CursorBackendHarness::conversation);
    shell["command"] = "git status";
    shell["cwd"] = harness.workspace.string();
    nlohmann::json stranger = shell;
    stranger["user_email"] = "mallory@example.com";
    const std::filesystem::path events = harness.home / "events.jsonl";
    std::ofstream(events) << prompt.dump() << '\n' << shell.dump() << '\n' << stranger.dump() << '\n';

    // The agent runs on its own thread; this one runs the loop, and ends each countdown the
    // engine starts by moving the clock past it.
    std::future<ProgramRun> agentRun = std::async(std::launch::async, [&] {
        return runProgram(agent,
                          {.arguments = {"--run-hooks"},
                           .environment = {{"HOME", harness.home.path().string()},
                                           {"XDG_DATA_HOME", (harness.home / ".local/share").string()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"FAKE_AGENT_HOOK", builtProgram("corvane-hook").string()},
                                           {"FAKE_AGENT_HOOK_EVENTS", events.string()}}},
                          harness.home.path());
    });
    int countdowns = 0;
    while (agentRun.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        drain(harness.io);
        if (!bench.run(bench.engine->snapshot()).prompts.empty()) {
            bench.finishCountdown();
            ++countdowns;
        }
    }
    bench.run(source.stop());

    const ProgramRun run = agentRun.get();
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_GE(countdowns, 1) << "the allow came only after a countdown";
    EXPECT_EQ(run.standardOutput,
              "{\"continue\":true}\n{\"permission\":\"allow\"}\n{\"permission\":\"ask\"}\n");
}

} // namespace corvane::testing::cursorIntegrationHookTests
