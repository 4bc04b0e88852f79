// The Cursor runtime's decisions on Cursor hook requests: what the desktop approval source is told
// of desktop events, and when a permission request is allowed after the engine's countdown.

#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookReceipt.hpp"
#include "domain/json/Codec.hpp"
#include "engine/sources/HookSource.hpp"
#include "platform/async/WaitQueue.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/cursor/CursorRuntimeBench.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/ChildProgram.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing::cursorIntegrationHookTests {

using Phase = CodexWorkState::Phase;
using ::testing::ElementsAre;

// The outcome of every prompt the engine recorded so far: "Approved", "Left for you — Paused".
std::vector<std::string> records(const CursorRuntimeBench& bench) {
    std::vector<std::string> outcomes;
    for (const ActivityEntry& entry : bench.activity->values)
        outcomes.push_back(outcomeLabel(entry.outcome));
    return outcomes;
}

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

// A hook source on the bench's loop that hands every Cursor request to the runtime, as the
// application's does; it listens while it lives.
struct ListeningSource {
    explicit ListeningSource(CursorRuntimeBench& runtimeBench)
        : bench(runtimeBench)
        , socket(AppPaths(bench.harness.home / ".local/share/Corvane").hookSocket())
        , source(
              bench.harness.io.get_executor(), bench.engine, socket,
              [&bench = bench](const HookRequest& request, const HookPeer& peer) {
                  return bench.runtime->handleHookRequest(request, peer, bench.engine);
              },
              []() -> asio::awaitable<bool> { co_return true; }) {
        bench.run(source.start());
    }
    ~ListeningSource() { bench.run(source.stop()); }

    // Runs the loop until `hook`, which talks to the socket on a thread of its own, has ended,
    // ending each countdown the engine starts by moving the clock past it; how many it ended.
    template <class T>
    int serve(std::future<T>& hook) {
        int countdowns = 0;
        EXPECT_TRUE(eventually(
            [&] { return hook.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready; },
            [&] {
                drain(bench.harness.io);
                if (bench.counting()) {
                    bench.finishCountdown();
                    ++countdowns;
                }
            }));
        return countdowns;
    }

    // Runs the loop until the engine has recorded `count` prompts.
    void awaitRecords(std::size_t count) {
        EXPECT_TRUE(eventually([&] { return bench.activity->values.size() >= count; },
                               [&] { drain(bench.harness.io); }));
    }

    CursorRuntimeBench& bench;
    std::filesystem::path socket;
    HookSource source;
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

// The look after the countdown keeps the allow back, and the prompt is recorded once, as left to
// the user with why.
TEST(CursorIntegrationHooks, APermissionEndsWithoutAnAllowWhenThingsChangeDuringTheCountdown) {
    struct Case {
        const char* name;
        std::function<void(CursorRuntimeBench&)> meanwhile;
        std::string reason;
    };
    const std::string noLongerReady(CursorIntegration::noLongerReady);
    const Case cases[] = {
        {"paused", [](CursorRuntimeBench& bench) { bench.run(bench.runtime->setPaused(true)); }, "Paused"},
        {"approvals turned off", [](CursorRuntimeBench& bench) { bench.runtime->setApprovalsEnabled(false); },
         "Source turned off"},
        {"the account can no longer be read",
         [](CursorRuntimeBench& bench) { bench.harness.accountFailure = "Cursor is signed out"; },
         noLongerReady},
        {"the chat went on to its next turn",
         [](CursorRuntimeBench& bench) {
             EXPECT_EQ(bench.decide(bench.harness.hook("beforeSubmitPrompt", "gen-2")),
                       HookDecision::noDecision);
         },
         noLongerReady},
        {"the registry refuses to be saved through a link",
         [](CursorRuntimeBench& bench) {
             const std::filesystem::path registry = bench.harness.root / "registry.json";
             std::filesystem::rename(registry, bench.harness.root / "moved.json");
             std::filesystem::create_symlink(bench.harness.root / "moved.json", registry);
         },
         "Cursor observation ownership or path changed (cursor/registry.json)"},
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
        EXPECT_THAT(records(lines.bench), ElementsAre("Left for you — " + testCase.reason));
        EXPECT_TRUE(lines.bench.run(lines.bench.engine->snapshot()).prompts.empty());
    }
}

TEST(CursorIntegrationHooks, AnUnrecordedPermissionNeverStartsACountdown) {
    CommandLineBench lines;
    HookRequest stranger = lines.shell();
    stranger.context.agentProcessBirth = "1-1-0";
    EXPECT_EQ(lines.bench.decide(stranger), HookDecision::noDecision);
    EXPECT_TRUE(lines.bench.run(lines.bench.engine->snapshot()).prompts.empty());
}

// A permission allowed after the countdown is recorded as what became of the allow, as the hook
// server tells it: approved where the hook says it passed it on, left to the user where the hook
// says its deadline passed before the answer came.
TEST(CursorIntegrationHooks, AnAllowedPermissionIsRecordedAsWhatItsHookDidWithTheAllow) {
    struct Case {
        const char* name;
        bool passedOn;
        const char* record;
    };
    const Case cases[] = {
        {"passed on", true, "Approved"},
        {"too late", false, "Left for you — The hook's deadline passed before the answer was delivered"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CommandLineBench lines;
        ListeningSource listening(lines.bench);
        HookRequest request = lines.shell();
        request.sendsReceipt = true;
        // The hook's side: the request, the acknowledgement and the decision, then its receipt,
        // until the server closes the connection.
        std::future<std::string> hook = std::async(std::launch::async, [&] {
            RawClient client(listening.socket);
            EXPECT_TRUE(client.send(request));
            EXPECT_EQ(client.receive(), ackText(request.id));
            std::string decision = client.receive();
            const HookReceipt receipt = testCase.passedOn ? HookReceipt(hookreceipt::Delivered{request.id})
                                                          : hookreceipt::Missed{request.id};
            EXPECT_TRUE(client.send(json::encodeText(receipt)));
            EXPECT_TRUE(client.hungUp());
            return decision;
        });
        EXPECT_EQ(listening.serve(hook), 1);
        EXPECT_EQ(json::decodeText<HookFrame>(hook.get()),
                  HookFrame(hookframe::Decision{request.id, HookDecision::allow}));
        listening.awaitRecords(1);
        EXPECT_THAT(records(lines.bench), ElementsAre(testCase.record));
    }
}

// A hook that goes while the look after the countdown is under way gets no allow, and its prompt
// is recorded as one whose hook went away: neither as approved, nor with what the withdrawal broke
// off.
TEST(CursorIntegrationHooks, APermissionWhoseHookGoesAfterTheCountdownIsRecordedAsAnsweredElsewhere) {
    CommandLineBench lines;
    CursorRuntimeBench& bench = lines.bench;
    ListeningSource listening(bench);
    WaitQueue accountRead;
    RawClient client(listening.socket);
    ASSERT_TRUE(client.send(lines.shell()));
    ASSERT_TRUE(eventually([&] { return bench.counting(); }, [&] { drain(bench.harness.io); }));

    // The look reads the account afresh, and is held there while the hook goes.
    bench.harness.whileReadingAccount = [&accountRead] { return accountRead.wait(); };
    bench.finishCountdown();
    drain(bench.harness.io);
    ASSERT_FALSE(accountRead.empty()) << "the look reads the account";
    client.close();
    drain(bench.harness.io);
    accountRead.wakeAll();
    listening.awaitRecords(1);
    EXPECT_THAT(records(bench), ElementsAre("Answered elsewhere"));
}

// Cursor's agent tool (the compiled fake in the Cursor home) runs the built hook tool for
// three events, which reach the runtime through a real hook source and the approval engine: the
// chat's prompt, a shell command of that chat, allowed once the countdown ran and recorded as
// approved, and the same command signed by another Cursor account, left to the user.
TEST(CursorIntegrationHooks, TheBuiltHookToolAnswersCursorFromTheRuntimesDecision) {
    CursorRuntimeBench bench;
    CursorBackendHarness& harness = bench.harness;
    harness.store([&](CursorRegistryState& state) { state.cliApprovalVersion = harness.account.cliVersion; });
    bench.started(false);
    const std::filesystem::path agent = bench.cursor.installation().cli();
    ListeningSource listening(bench);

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

    // The agent runs on its own thread; this one runs the loop.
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
    const int countdowns = listening.serve(agentRun);
    listening.awaitRecords(1);

    const ProgramRun run = agentRun.get();
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_GE(countdowns, 1) << "the allow came only after a countdown";
    EXPECT_EQ(run.standardOutput,
              "{\"continue\":true}\n{\"permission\":\"allow\"}\n{\"permission\":\"ask\"}\n");
    EXPECT_THAT(records(bench), ElementsAre("Approved"));
}

} // namespace corvane::testing::cursorIntegrationHookTests
