/*
 * Checks how evidence already held in a registry is turned into a recorded desktop delivery proof.
 * A helper builds a registry in which every condition holds, and both tests start from it. The
 * first expects the versions and the turn to be written once, and a second run to change nothing.
 * The second spoils one fact at a time and expects a refusal that leaves the state exactly as it
 * was. Since each case differs from a passing registry in one field, a failure points at one
 * condition.
 */
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/cursor/CursorDesktopDeliveryProof.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::cursorDesktopDeliveryProofTests {
namespace {

const std::string version = "3.29.9";
const std::string application = "/usr/share/cursor/cursor";
// Must stay below the two strings it takes: globals of one source file are initialised in order of
// declaration, so moving it up would read strings not yet constructed.
const CursorDesktopDeliveryProof proof{"acct", version, application};

// The account and the executable equal the values given to the proof. The dispatch and the session
// both use this identity, which is what ties the sent message to the observed chat.
AgentTargetIdentity desktopChat() {
    return AgentTargetIdentity{AgentProvider::cursor,
                               AgentExecutionSurface::desktop,
                               "acct",
                               "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                               501,
                               "/home/u/project",
                               "/home/u/.cursor",
                               application};
}

// A registry in which the desktop delivery test was sent at 10, its Send returned at 11, and the
// chat's stop hook of the installed version saw the turn "g1" end with the reply alone.
CursorRegistryState deliveredTest() {
    CursorRegistryState state;
    state.authorizedAccountID = "acct";
    // The dispatch and the observed message share this text; replacing it in the dispatch with
    // "hello" is enough to lose the proof.
    const std::string message(CursorQualificationPrompt::delivery);
    state.dispatches.push_back(CursorDispatchIntent{.id = Uuid{},
                                                    .identity = desktopChat(),
                                                    .message = message,
                                                    .date = Date{10},
                                                    .qualification = true,
                                                    .providerVersion = version,
                                                    .desktopSubmittedAt = Date{11}});
    CodexThreadState thread{.id = ConversationRef::fromKey(desktopChat().key())};
    thread.identity = desktopChat();
    thread.known = true;
    thread.latestTurn = "g1";
    // The turn has to equal latestTurn, and the start at 12 has to follow the intent at 10; a
    // start at 9 is refused below.
    thread.messages.push_back(CodexObservedMessage{.turn = "g1", .text = message, .startedAt = Date{12}});
    CursorSessionObservation session;
    session.state.thread = thread;
    session.state.phase = CodexWorkState::Phase::completed;
    // The spaces and the line break are deliberate: whitespace around the reply is tolerated,
    // while one extra character such as "!" is not.
    session.state.finalResponse = "  CORVANE-CURSOR-READY\n";
    session.context.entrypoint = "cursor-desktop";
    session.observedAt = Date{13};
    session.stopHookVersion = version;
    state.sessions.push_back(session);
    return state;
}

TEST(CursorDesktopDeliveryProof, RecordsTheVersionsAndTheTurnOnceForAProvenTest) {
    CursorRegistryState state = deliveredTest();
    EXPECT_TRUE(proof.record(state));
    EXPECT_EQ(state.desktopDeliveryVersion, version);
    EXPECT_EQ(state.desktopDeliveryReceiptVersion, version);
    EXPECT_EQ(state.dispatches.front().observedGeneration, "g1");

    // The second run meets a registry that already carries the proof, so it must report no change
    // and leave every field equal to this copy.
    const CursorRegistryState recorded = state;
    EXPECT_FALSE(proof.record(state));
    EXPECT_EQ(state, recorded);
}

TEST(CursorDesktopDeliveryProof, EveryMissingPieceOfEvidenceProvesNothing) {
    const std::vector<std::pair<std::string, std::function<void(CursorRegistryState&)>>> breaches{
        {"another authorised account", [](auto& s) { s.authorizedAccountID = "other"; }},
        {"work, not a test", [](auto& s) { s.dispatches[0].qualification = false; }},
        {"another app", [](auto& s) { s.dispatches[0].identity.executable = "/opt/cursor/cursor"; }},
        {"another version", [](auto& s) { s.dispatches[0].providerVersion = "3.30.8"; }},
        {"Send never returned", [](auto& s) { s.dispatches[0].desktopSubmittedAt.reset(); }},
        {"Send returned before the intent", [](auto& s) { s.dispatches[0].desktopSubmittedAt = Date{9}; }},
        {"another message", [](auto& s) { s.dispatches[0].message = "hello"; }},
        {"stop hook of another version", [](auto& s) { s.sessions[0].stopHookVersion = "3.30.8"; }},
        {"turn still running", [](auto& s) { s.sessions[0].state.phase = CodexWorkState::Phase::running; }},
        {"answer beside the reply",
         [](auto& s) { s.sessions[0].state.finalResponse = "CORVANE-CURSOR-READY!"; }},
        {"terminal hook", [](auto& s) { s.sessions[0].context.entrypoint = "cursor-cli"; }},
        {"message seen before the intent",
         [](auto& s) { s.sessions[0].state.thread.messages[0].startedAt = Date{9}; }},
        {"message of an older turn", [](auto& s) { s.sessions[0].state.thread.latestTurn = "g2"; }},
    };
    for (const auto& [name, breach] : breaches) {
        CursorRegistryState state = deliveredTest();
        breach(state);
        // Comparing with a copy taken after the breach catches a partial write, which the false
        // result alone would not show.
        const CursorRegistryState before = state;
        EXPECT_FALSE(proof.record(state)) << name;
        EXPECT_EQ(state, before) << name;
    }
}

} // namespace
} // namespace corvane::cursorDesktopDeliveryProofTests
