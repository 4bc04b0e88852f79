// Target readiness, qualification leases and the observed work state of one chat.

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendReadinessTests {

using Phase = CodexWorkState::Phase;

const std::string deliveryPrompt(CursorQualificationPrompt::delivery);

// Turns the outcome into one string, so a refusal's text and a success can be compared alike. The
// operation does not begin until run() drives it, so its refusal is thrown inside the try. An
// exception of another type passes through and fails the test.
std::string failureOf(CursorBackendHarness& harness, asio::awaitable<void> operation) {
    try {
        harness.run(std::move(operation));
    } catch (const Refusal& failure) {
        return failure.what();
    }
    return "no failure";
}

// Readiness compares the executable named in the target with the installed one as resolved. A
// command line target then gets the general command line answer, while a desktop target also needs
// its chat selected.
TEST(CursorBackendReadiness, ATargetNeedsTheInstalledExecutableAndADesktopOneItsPreflight) {
    CursorBackendHarness harness;
    // The agent tool reached through a link: identities name the file the link resolves to.
    std::ofstream(harness.home / ".local/bin/agent-real") << "#!/bin/sh\n";
    // Made before start(), so the backend finds the link when it looks for the installed tool.
    std::filesystem::create_symlink(harness.home / ".local/bin/agent-real",
                                    harness.home / ".local/bin/agent");
    CursorExecutionBackend& backend = harness.start();
    AgentTargetIdentity linked = harness.cliTarget();
    // Names the link itself. It leads to the installed file, yet the target is refused, because
    // the path differs from the resolved one.
    linked.executable = (harness.home / ".local/bin/agent").string();
    EXPECT_EQ(harness.run(backend.readiness(linked)),
              (AgentCapability{false, "Cursor executable changed; obtain fresh session evidence"}));
    EXPECT_EQ(harness.run(backend.readiness(harness.cliTarget())), harness.run(backend.snapshot()).cli);
    // The delivery prompt makes no difference to a command line target here, as no lease was
    // issued.
    EXPECT_EQ(harness.run(backend.readiness(harness.cliTarget(), deliveryPrompt)),
              harness.run(backend.readiness(harness.cliTarget())));
    EXPECT_EQ(
        harness.run(backend.readiness(harness.desktopTarget(), deliveryPrompt)),
        (AgentCapability{false, "Select this exact Cursor desktop chat and pass its native preflight"}));
}

// A bound, resumed backend whose selected desktop chat passed its preflight, idle on turn "gen-1".
struct LeaseBench {
    // The chat, its selection and the bound account are set before start(). The account reading
    // then makes the chat known to the backend, and the pause is lifted last, as a lease is
    // refused while the backend is paused.
    LeaseBench() {
        CodexWorkState chat =
            harness.readChat(CursorBackendHarness::conversation, "Desktop", AgentExecutionSurface::desktop);
        // Set before the chat is copied into the sessions, since a later change to this local
        // would not reach them.
        chat.thread.latestTurn = "gen-1";
        harness.sessions = {chat};
        harness.selectedConversation = std::string(CursorBackendHarness::conversation);
        harness.authorize();
        harness.start();
        harness.readAccount();
        harness.run(harness.backend->setPaused(false));
    }

    // Asks for a delivery lease: no permission test and no approval check id. The message can be
    // replaced to try another prompt.
    void lease(std::string message = deliveryPrompt) {
        harness.run(harness.backend->prepareQualification(harness.desktopTarget().cursorTarget(),
                                                          std::move(message), false, std::nullopt));
    }
    // Recognises a lease by the reason text, which differs from that of a chat without one. A
    // change to that wording has to be made here too.
    bool leased() {
        return harness.run(harness.backend->readiness(harness.desktopTarget(), deliveryPrompt)).reason ==
               "Bounded desktop test lease; fresh allowance admission still required";
    }

    CursorBackendHarness harness;
};

TEST(CursorBackendReadiness, ALeaseLetsItsOnePromptThroughForLessThanAMinuteOnTheSameTurn) {
    struct Case {
        const char* name;
        std::function<void(LeaseBench&)> change;
        bool leased;
    };
    const Case cases[] = {
        {"just issued", {}, true},
        {"59.9 s later", [](LeaseBench& bench) { bench.harness.clock->advance(59.9); }, true},
        {"60 s later", [](LeaseBench& bench) { bench.harness.clock->advance(60); }, false},
        {"a new turn",
         [](LeaseBench& bench) {
             // The backend keeps what it last read, so the new turn takes effect with the account
             // reading that follows.
             bench.harness.sessions.at(0).thread.latestTurn = "gen-2";
             bench.harness.readAccount();
         },
         false},
        {"the chat running",
         [](LeaseBench& bench) {
             // Same turn as before, so the lease is lost through the running phase alone.
             bench.harness.sessions.at(0).phase = Phase::running;
             bench.harness.readAccount();
         },
         false},
        {"a pause and resume",
         [](LeaseBench& bench) {
             // The backend is resumed before the check, so the answer does not come from the pause
             // itself. It shows that pausing drops the lease and resuming does not bring it back.
             bench.harness.run(bench.harness.backend->setPaused(true));
             bench.harness.run(bench.harness.backend->setPaused(false));
         },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LeaseBench bench;
        bench.lease();
        if (testCase.change)
            testCase.change(bench);
        EXPECT_EQ(bench.leased(), testCase.leased);
    }
}

// Each refusal is told apart by its text. The kind of lease decides which prompt is accepted, and
// an approval check id may be used once.
TEST(CursorBackendReadiness, OnlyTheBoundedPromptOfAnUnusedApprovalCheckGetsALease) {
    LeaseBench bench;
    CursorBackendHarness& harness = bench.harness;
    const CursorTargetReference key = harness.desktopTarget().cursorTarget();
    EXPECT_EQ(
        failureOf(harness, harness.backend->prepareQualification(key, "Do some work", false, std::nullopt)),
        "Only the bounded native qualification prompt may receive a test lease");
    EXPECT_EQ(
        failureOf(harness, harness.backend->prepareQualification(
                               key, std::string(CursorQualificationPrompt::delivery), true, std::nullopt)),
        "Only the bounded native qualification prompt may receive a test lease")
        << "a permission lease takes the permission prompt";

    // An approval check whose id an intent already carries.
    const Uuid used = platform::randomUuid();
    // The intent belongs to the command line target and already has an observed turn. Neither
    // keeps its id from counting as used for the desktop chat.
    harness.store([&](CursorRegistryState& state) {
        state.dispatches.push_back(CursorDispatchIntent{.id = used,
                                                        .identity = harness.cliTarget(),
                                                        .message = "Work",
                                                        .date = harness.clock->now(),
                                                        .observedGeneration = "gen-0"});
    });
    harness.start();
    harness.readAccount();
    harness.run(harness.backend->setPaused(false));
    // The prompt is the right one for this id, so the refusal can come only from the id being used
    // already.
    EXPECT_EQ(failureOf(harness, harness.backend->prepareQualification(
                                     key, CursorQualificationPrompt::approvalTest(used), false, used)),
              "This approval check has an existing or unconfirmed intent; do not replay it");
    // The same call with an unused id succeeds, which shows that the restarted backend does issue
    // leases.
    const Uuid fresh = platform::randomUuid();
    EXPECT_EQ(failureOf(harness, harness.backend->prepareQualification(
                                     key, CursorQualificationPrompt::approvalTest(fresh), false, fresh)),
              "no failure");

    // The prompt is acceptable, and still the pause refuses it.
    harness.run(harness.backend->setPaused(true));
    EXPECT_EQ(
        failureOf(harness, harness.backend->prepareQualification(key, deliveryPrompt, false, std::nullopt)),
        "Resume Corvane and select a verified local Cursor chat");
}

// The stored observation says the chat has completed. A live interactive terminal overrides that
// with a running phase and an issue, while an ended terminal or a managed run leaves the completed
// state as it is.
TEST(CursorBackendObserve, AnInteractiveTerminalOwnsItsChatUntilItsProcessEnds) {
    struct Case {
        const char* name;
        std::function<void(HookRequest&)> context;
        bool ended;
        Phase phase;
        std::optional<std::string> issue;
    };
    const std::string owned =
        "An interactive Cursor terminal owns this chat; close it before managed CLI work";
    const Case cases[] = {
        {"a live terminal", {}, false, Phase::running, owned},
        {"an ended terminal", {}, true, Phase::completed, std::nullopt},
        {"a managed run",
         [](HookRequest& request) { request.context.cursorRunID = platform::randomUuid().text(); }, false,
         Phase::completed, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        harness.authorize();
        HookRequest request = harness.hook("stop");
        if (testCase.context)
            testCase.context(request);
        // Stored as completed, so a running phase in the answer must come from the terminal
        // process and not from the observation.
        harness.storeObservation(request, harness.cliTarget(), Phase::completed);
        harness.store([&](CursorRegistryState& state) {
            CursorSessionObservation& session = state.sessions.at(0);
            // For a live terminal just the pid of this value is used, so its zeros do not matter;
            // the start time is taken from the request below. An ended process supplies both parts
            // itself.
            const CursorProcessIdentity terminal =
                testCase.ended ? endedProcess()
                               : CursorProcessIdentity{*request.context.agentProcessID, 0, 0};
            session.terminalProcess = terminal.pid;
            session.terminalProcessBirth =
                testCase.ended ? terminal.key() : *request.context.agentProcessBirth;
        });
        CursorExecutionBackend& backend = harness.start();
        const CodexWorkState state = harness.run(
            backend.observe(*ConversationRef::fromKey(harness.cliTarget().key()).cursorTarget(), {}));
        EXPECT_EQ(state.phase, testCase.phase);
        EXPECT_EQ(state.thread.issue, testCase.issue);
        // The thread repeats the phase as text, and the two have to agree.
        EXPECT_EQ(state.thread.phase, testCase.phase == Phase::running ? "running" : "completed");
        EXPECT_EQ(harness.accountReads, 1) << "observing reads the account";
    }
}

// No account is bound and no session is stored here, so the chat is refused even when the account
// reading succeeds.
TEST(CursorBackendObserve, AnUnverifiedChatOrAFailedRefreshIsUnavailable) {
    CursorBackendHarness harness;
    harness.start();
    // Each call observes afresh and returns the refusal's text, so the same question can be asked
    // before and after the failure is set.
    const auto observed = [&]() -> std::string {
        try {
            harness.run(
                harness.backend->observe(*ConversationRef::fromKey(harness.cliTarget().key()).cursorTarget(),
                                         ContinuationConfiguration{}));
        } catch (const Refusal& failure) {
            return failure.what();
        }
        return "no failure";
    };
    EXPECT_EQ(observed(), "Cursor session/account/workspace is unverified");
    // The clock has not moved since the first call, so this failure shows up because observing
    // reads the account again instead of reusing the last reading. Its text arrives as the
    // refusal.
    harness.accountFailure = "agent tool missing";
    EXPECT_EQ(observed(), "agent tool missing");
}

} // namespace corvane::testing::cursorBackendReadinessTests
