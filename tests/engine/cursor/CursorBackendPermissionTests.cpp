// Permission decisions over a backend fed through its hooks: which shell and MCP requests of the
// terminal agent, the managed runs and the desktop app may be allowed, before and after the running
// Cursor version proved permission handling.

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace corvane::testing::cursorBackendPermissionTests {

using Phase = CodexWorkState::Phase;

// Works on its own copy of the hook, so one base request can yield several commands. The working
// directory becomes the first workspace root, so the hook must carry a Cursor event with at least
// one root. The event name stays as it was; a caller starting from a prompt hook has to change it
// itself.
HookRequest shellRequest(HookRequest request, std::string command) {
    request.cursorEvent->command = std::move(command);
    request.cursorEvent->cwd = request.cursorEvent->workspaceRoots->front();
    return request;
}

// Reads the registry raw rather than parsed, so that a comparison before and after a call notices
// a rewrite that changes any byte. A file that cannot be opened reads as an empty string.
std::string registryBytes(const CursorBackendHarness& harness) {
    std::ifstream file(harness.root / "registry.json");
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A bound backend whose account was read just now, with the chat's prompt recorded from the
// terminal agent (this process) in turn "gen-1".
struct PermissionBench {
    // Everything is stored before start(); a test that changes the registry later has to start the
    // backend again. The backend is left paused, and each test lifts the pause itself.
    explicit PermissionBench(bool proven, const std::function<void(CursorBackendHarness&)>& arrange = {}) {
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = harness.account.id;
            // The proof is the version it was given for, not a flag: it counts while the account
            // reading reports the same version.
            if (proven)
                state.cliApprovalVersion = harness.account.cliVersion;
        });
        // Runs after the account is bound and before the backend starts, so it can add intents and
        // run files that the backend then finds.
        if (arrange)
            arrange(harness);
        harness.start();
        harness.readAccount();
    }

    // Runs the decision to its end on the harness and returns the answer; nothing is marked as
    // allowed here.
    bool ready(const HookRequest& request) { return harness.run(harness.backend->permissionReady(request)); }

    CursorBackendHarness harness;
};

// The first case is ready, and the others differ from it in one respect, so each refusal can be
// put down to that one change.
TEST(CursorBackendPermissions, AnInteractiveRequestIsReadyOnlyAfterTheProofForItsOwnLiveProcessAndTurn) {
    struct Case {
        const char* name;
        bool proven;
        // Gets the harness as well as the request, because a case may change the backend's state
        // instead of the request. An empty function leaves both alone.
        std::function<HookRequest(CursorBackendHarness&, HookRequest)> change;
        bool ready;
    };
    const Case cases[] = {
        {"proven", true, {}, true},
        {"paused", true,
         [](CursorBackendHarness& harness, HookRequest request) {
             // Comes after the loop has lifted the pause, so the backend is paused when it
             // decides.
             harness.run(harness.backend->setPaused(true));
             return request;
         },
         false},
        {"another terminal", true,
         [](CursorBackendHarness&, HookRequest request) {
             // The prompt was recorded from the hook's own terminal, so this request no longer
             // matches the recorded session although its process and turn do.
             request.context.tty = "pts/9";
             return request;
         },
         false},
        {"a later turn", true,
         [](CursorBackendHarness&, HookRequest request) {
             // The prompt was recorded in "gen-1", so no recorded prompt belongs to this turn.
             request.cursorEvent->generationID = "gen-2";
             return request;
         },
         false},
        {"a blank command", true,
         [](CursorBackendHarness&, HookRequest request) { return shellRequest(std::move(request), " \n"); },
         false},
        {"not proven, even the test command", false,
         [](CursorBackendHarness&, HookRequest request) {
             // This command is let through without a proof for a managed run with a pending test.
             // The request here comes from the interactive terminal, which has no such exception.
             return shellRequest(std::move(request), "ls -d .");
         },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new bench for each case keeps a pause or a recorded prompt from reaching the next one.
        PermissionBench bench(testCase.proven);
        CursorBackendHarness& harness = bench.harness;
        // The prompt hook has to come first: it records the session and turn that the shell
        // request is compared with.
        ASSERT_TRUE(harness.record(harness.hook("beforeSubmitPrompt")));
        // The backend starts paused, and a paused backend finds no request ready, so without this
        // the "proven" case would fail.
        harness.run(harness.backend->setPaused(false));
        HookRequest request = shellRequest(harness.hook("beforeShellExecution"), "git status");
        if (testCase.change)
            request = testCase.change(harness, request);
        EXPECT_EQ(bench.ready(request), testCase.ready);
    }
}

// A process is known by its pid together with its start time, since the system may give a pid to
// another process later. The test takes a child process as the agent because its life can be ended
// at will, unlike that of the test process.
TEST(CursorBackendPermissions, TheRecordedAgentProcessMustStillRun) {
    PermissionBench bench(true);
    CursorBackendHarness& harness = bench.harness;
    TemporaryDirectory scratch;
    // Sleeps for 30 s, long enough to be alive during the first checks.
    StartedProgram agent("/bin/sleep", {.arguments = {"30"}, .environment = {}}, scratch.path());
    HookRequest prompt = harness.hook("beforeSubmitPrompt");
    prompt.context.agentProcessID = agent.pid();
    // The child has just been started and not yet waited for, so the lookup finds it and the
    // result can be dereferenced.
    prompt.context.agentProcessBirth = lookupCursorProcess(agent.pid())->key();
    // Recorded with the child as the peer, because the hook has to come from the agent process
    // that its context names.
    ASSERT_TRUE(harness.run(harness.backend->record(prompt, HookPeer{agent.pid()})));
    harness.run(harness.backend->setPaused(false));
    HookRequest request = shellRequest(prompt, "git status");
    // The request was built from the prompt hook and still carries that hook's event name.
    request.cursorEvent->hookEventName = "beforeShellExecution";
    EXPECT_TRUE(bench.ready(request)) << "alive";

    // The same observation and request naming a start time the pid no longer has.
    HookRequest reused = request;
    // Keeps the pid and replaces the start time: for pid 4242 the key becomes "4242-1-0", which
    // the running child does not have.
    reused.context.agentProcessBirth = std::to_string(agent.pid()) + "-1-0";
    // The stored session gets the same context as the request. Otherwise the two would differ from
    // each other, and the refusal would say nothing about the start time of the process.
    harness.store([&](CursorRegistryState& state) { state.sessions.at(0).context = reused.context; });
    // The registry was changed behind the running backend, so it is started again, and the account
    // reading and the lifted pause have to be repeated.
    harness.start();
    harness.readAccount();
    harness.run(harness.backend->setPaused(false));
    EXPECT_FALSE(bench.ready(reused)) << "a reused pid";

    agent.signal(SIGKILL);
    agent.wait(hangLimit());
    EXPECT_FALSE(bench.ready(request)) << "exited";
}

// An MCP request is covered by the same stored version as a shell request. It also needs the
// prompt recorded and the pause lifted first.
TEST(CursorBackendPermissions, AnMCPRequestIsReadyAfterTheProofUntilTheVersionChanges) {
    PermissionBench bench(true);
    CursorBackendHarness& harness = bench.harness;
    ASSERT_TRUE(harness.record(harness.hook("beforeSubmitPrompt")));
    harness.run(harness.backend->setPaused(false));
    HookRequest request = harness.hook("beforeMCPExecution");
    // The tool, its input and its server are filled in here, as they are what an MCP request
    // carries in place of a command.
    request.cursorEvent->toolName = "read_file";
    request.cursorEvent->toolInput = JSONValue(json::Json::parse(R"({"path":"README.md"})"));
    request.cursorEvent->mcpServerName = "files";
    EXPECT_TRUE(bench.ready(request));

    // Changes what the next account reading reports, while the registry keeps the proof for the
    // old version. The backend learns of the new version through readAccount(), after which the
    // two no longer match.
    harness.account.cliVersion = "2026.02.01";
    harness.readAccount();
    EXPECT_FALSE(bench.ready(request)) << "a new version needs its own proof";
}

// A managed permission test: its intent, its run started by this process, and the run's first
// hook recorded.
struct ManagedTest {
    // The age is in seconds and dates the intent back from the harness clock. No approval version
    // is stored, so a request can be ready only through the pending test.
    explicit ManagedTest(double age) {
        bench = std::make_unique<PermissionBench>(false, [&](CursorBackendHarness& harness) {
            // Filled in while the bench is being built, because the identity and version come from
            // the harness inside it. The bench is therefore made in the constructor body: intent
            // is declared after it and would not exist yet in the initializer list.
            intent = CursorDispatchIntent{.id = platform::randomUuid(),
                                          .identity = harness.cliTarget(),
                                          .message = std::string(CursorQualificationPrompt::permission),
                                          .date = harness.clock->now().advanced(-age),
                                          .qualification = true,
                                          .providerVersion = harness.account.cliVersion,
                                          .permissionQualification = true};
            harness.store([&](CursorRegistryState& state) { state.dispatches.push_back(intent); });
            // The run shares the intent's id, identity and message, which ties the two together.
            // Its process is this live test process, and its output is still empty.
            harness.writeRun(CursorManagedRun{.runID = intent.id,
                                              .identity = intent.identity,
                                              .message = intent.message,
                                              .preparedAt = harness.clock->now(),
                                              .process = lookupCursorProcess(::getpid())},
                             {});
        });
        CursorBackendHarness& harness = bench->harness;
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(harness.record(request("ls -d .")));
        harness.run(harness.backend->setPaused(false));
    }

    // The run id in the context is what makes this a request of the managed run and not of an
    // interactive terminal.
    HookRequest request(std::string command) const {
        HookRequest request =
            shellRequest(bench->harness.hook("beforeShellExecution", std::nullopt), command);
        request.context.cursorRunID = intent.id.text();
        return request;
    }

    std::unique_ptr<PermissionBench> bench;
    CursorDispatchIntent intent;
};

// Trailing blanks do not make it another command, but other arguments do. The age limit includes
// its end: 120 s still counts as pending and 121 s does not.
TEST(CursorBackendPermissions, BeforeTheProofAManagedRunMayRunOnlyTheTestCommandWhileItsTestIsPending) {
    struct Case {
        const char* name;
        double age;
        std::string command;
        bool ready;
    };
    const Case cases[] = {
        {"the test command", 0, "ls -d .", true},    {"with trailing blanks", 0, "ls -d .  ", true},
        {"another command", 0, "ls -la", false},     {"a test 120 s old", 120, "ls -d .", true},
        {"a test 121 s old", 121, "ls -d .", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ManagedTest test(testCase.age);
        EXPECT_EQ(test.bench->ready(test.request(testCase.command)), testCase.ready);
    }
}

// Marking makes the same decision as permissionReady() before it writes. A refused request throws
// and leaves the registry as it was, while an accepted one uses up the test.
TEST(CursorBackendPermissions, MarkingAllowsTheManagedTestOnceAndRefusesANotReadyRequest) {
    ManagedTest test(0);
    CursorBackendHarness& harness = test.bench->harness;
    const std::string before = registryBytes(harness);
    try {
        harness.run(harness.backend->markPermissionAllowed(test.request("rm -rf build")));
        // Reached only if marking did not throw. Without it a missing refusal would pass
        // unnoticed.
        ADD_FAILURE() << "a request that is not ready was marked";
    } catch (const Refusal& error) {
        EXPECT_EQ(error.kind(), Refusal::Kind::unavailable);
    }
    // Compared byte for byte, so even a rewrite with the same meaning but another layout would
    // show.
    EXPECT_EQ(registryBytes(harness), before);

    harness.run(harness.backend->markPermissionAllowed(test.request("ls -d .")));
    // Read back from the stored registry, which shows that the allowance was saved and not just
    // held in memory.
    EXPECT_EQ(harness.stored().dispatches.at(0).permissionAllowed, true);
    // The same command was accepted a moment ago, so the difference comes from the mark on the
    // intent.
    EXPECT_FALSE(test.bench->ready(test.request("ls -d ."))) << "the test no longer waits";
}

// A desktop request names no run, so its test has to be found through the messages observed in its
// turn. Two pending tests in one turn leave it open which one the command belongs to, and then
// neither is taken.
TEST(CursorBackendPermissions, ADesktopTestCommandNeedsExactlyOnePendingDesktopTestInTheTurn) {
    for (const int pending : {1, 2}) {
        SCOPED_TRACE(pending);
        PermissionBench bench(false);
        CursorBackendHarness& harness = bench.harness;
        const HookRequest request = shellRequest(harness.desktopHook("beforeShellExecution"), "ls -d .");
        std::vector<CodexObservedMessage> messages;
        harness.store([&](CursorRegistryState& state) {
            for (int index = 0; index < pending; ++index) {
                // The messages have to differ for the two intents to be told apart: the first is
                // the plain permission prompt, the second is the prompt followed by " 1".
                const std::string message = std::string(CursorQualificationPrompt::permission) +
                                            (index == 0 ? "" : " " + std::to_string(index));
                state.dispatches.push_back(
                    CursorDispatchIntent{.id = platform::randomUuid(),
                                         .identity = harness.desktopTarget(),
                                         .message = message,
                                         .date = harness.clock->now(),
                                         .qualification = true,
                                         .providerVersion = harness.account.desktopVersion,
                                         .permissionQualification = true});
                // Puts the message of every intent in the same turn, so that with two of them both
                // are candidates.
                messages.push_back({.turn = "gen-1", .text = message, .startedAt = std::nullopt});
            }
        });
        // The observation holds these messages as a running chat. It is stored before start(),
        // like the intents.
        harness.storeObservation(request, harness.desktopTarget(), Phase::running, messages);
        harness.start();
        harness.readAccount();
        harness.run(harness.backend->setPaused(false));
        // With one pending test the command is ready, with two it is not.
        EXPECT_EQ(bench.ready(request), pending == 1);
        EXPECT_FALSE(bench.ready(shellRequest(request, "ls"))) << "only the test command";
    }
}

} // namespace corvane::testing::cursorBackendPermissionTests
