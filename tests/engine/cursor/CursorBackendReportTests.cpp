/*
 * Checks when the backend accepts that a chat has stopped, and that a report naming another chat
 * is refused. A stopped chat is built by authorizing, starting the backend, reading the account
 * and then recording a prompt hook and a stop hook. The tests vary that evidence, such as its age,
 * version or turn, and ask the backend again. The report test stores a managed run and sends a
 * report that names this run but a different conversation.
 */
#include "domain/core/DataFault.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::testing::cursorBackendReportTests {

// A command-line chat whose turn "gen-1" ended with a stop hook of the installed agent tool.
struct StoppedChat {
    // `arrange` runs between authorization and start, so what it changes in the harness is in
    // place before the account is read and the hooks are made.
    explicit StoppedChat(std::string status = "completed",
                         const std::function<void(CursorBackendHarness&)>& arrange = {}) {
        harness.authorize();
        if (arrange)
            arrange(harness);
        harness.start();
        harness.readAccount();
        EXPECT_TRUE(harness.record(harness.hook("beforeSubmitPrompt")));
        HookRequest stop = harness.hook("stop");
        stop.cursorEvent->status = std::move(status);
        EXPECT_TRUE(harness.record(stop));
    }

    // Without `expectedTurn` the question names no turn; with one, it must be the turn that
    // stopped, so "gen-1" passes and "gen-2" does not.
    bool stopped(std::optional<std::string> expectedTurn = std::nullopt) {
        return harness.run(
            harness.backend->sourceStopped(harness.cliTarget().cursorTarget(), std::move(expectedTurn)));
    }

    CursorBackendHarness harness;
};

TEST(CursorBackendSourceStop, AChatStoppedOnlyWithFreshEvidenceOfTheInstalledAgentAtTheTurn) {
    struct Case {
        const char* name;
        std::string status;
        // Seconds the clock moves on after the account was read and the hooks were recorded; a
        // negative value leaves them in the future.
        double accountAge;
        std::optional<std::string> expectedTurn;
        bool stopped;
    };
    const Case cases[] = {
        {"a completed turn, backend paused", "completed", 0, std::nullopt, true},
        {"a failed turn", "error", 0, std::nullopt, true},
        {"the expected turn", "completed", 0, "gen-1", true},
        {"a later turn expected", "completed", 0, "gen-2", false},
        {"an interrupted turn", "aborted", 0, std::nullopt, false},
        {"an account read 60 s ago", "completed", 60, std::nullopt, true},
        {"an account read 60.001 s ago", "completed", 60.001, std::nullopt, false},
        {"an account reading dated in the future", "completed", -0.5, std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        StoppedChat chat(testCase.status);
        chat.harness.clock->advance(testCase.accountAge);
        EXPECT_EQ(chat.stopped(testCase.expectedTurn), testCase.stopped);
    }
}

TEST(CursorBackendSourceStop, AStoppedBackendOrAnUnknownVersionGivesNoStop) {
    StoppedChat chat;
    // The stop was recorded before the shutdown, so the same evidence that passes in the first
    // case above is refused here only because the backend has stopped.
    chat.harness.run(chat.harness.backend->shutdown());
    EXPECT_FALSE(chat.stopped());

    StoppedChat unknown("completed",
                        [](CursorBackendHarness& harness) { harness.account.cliVersion = "unknown"; });
    // Makes sure the hook was stored with this version, so the refusal below is not due to a
    // missing record.
    ASSERT_EQ(unknown.harness.stored().sessions.at(0).stopHookVersion, "unknown");
    EXPECT_FALSE(unknown.stopped());
}

TEST(CursorBackendSourceStop, ADesktopChatAlsoNeedsItsDesktopVerification) {
    StoppedChat chat;
    CursorBackendHarness& harness = chat.harness;
    // The same evidence for a desktop chat of the app, which the installation cannot verify here.
    const AgentTargetIdentity desktop = AgentTargetIdentity::make(
        AgentProvider::cursor, AgentExecutionSurface::desktop, harness.account.id,
        CursorBackendHarness::conversation, ::getuid(), harness.workspace.string(),
        harness.installation.dataRoot().string(), harness.installation.app.string(), platform::canonicalPath);
    // The copy keeps the stop evidence of the command-line chat and changes only what marks it as
    // a desktop chat.
    CursorSessionObservation observation = harness.stored().sessions.at(0);
    observation.state.thread.id = ConversationRef(desktop.cursorTarget());
    observation.state.thread.identity = desktop;
    observation.context.entrypoint = "cursor-desktop";
    observation.context.agentExecutable = (harness.installation.app / "cursor").string();
    observation.stopHookVersion = harness.account.desktopVersion;
    harness.store([&](CursorRegistryState& state) { state.sessions.push_back(observation); });
    // The registry was edited after the first start, so the backend is started again and the
    // account read again before both chats are asked about.
    harness.start();
    harness.readAccount();

    EXPECT_TRUE(chat.stopped()) << "a command-line chat needs no desktop check";
    EXPECT_FALSE(harness.run(harness.backend->sourceStopped(desktop.cursorTarget(), std::nullopt)));
}

TEST(CursorBackendReports, ReportsComeFromTheManagedRunsAndStayWithTheirChat) {
    CursorBackendHarness harness;
    harness.authorize();
    const CursorManagedRun run{.runID = platform::randomUuid(),
                               .identity = harness.cliTarget(),
                               .message = "Work",
                               .preparedAt = harness.clock->now(),
                               .process = endedProcess()};
    CursorExecutionBackend& backend = harness.start();
    EXPECT_TRUE(harness.run(backend.pendingReports()).empty());

    harness.writeRun(run, {});
    // Carries the ID of the stored run but the thread of another conversation, so a matching run
    // ID alone must not be enough.
    const WorkReport foreign{
        .taskID = platform::randomUuid(),
        .runID = run.runID,
        .thread = ConversationRef(harness.cliTarget("00000000-0000-4000-8000-000000000009").cursorTarget()),
        .checkpoint = {},
        .acceptedCriteria = {},
        .checks = {}};
    try {
        harness.run(backend.acknowledge(foreign));
        // This records a failure without throwing, so the handler below is entered only by an
        // exception from the call above.
        ADD_FAILURE() << "a report of another chat was acknowledged";
    } catch (const DataFault& error) {
        EXPECT_EQ(error.kind(), DataFault::invalid);
    }
}

} // namespace corvane::testing::cursorBackendReportTests
