// The backend reached as an agent execution backend, as the work queue reaches it.

#include "engine/agents/AgentChats.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendProtocolTests {

// Makes the calls through the AgentChats interface and compares results, refusals and the number
// of account reads with what the backend itself gives.
TEST(CursorBackendProtocol, TheProtocolAnswersAsTheBackendDoes) {
    CursorBackendHarness harness;
    harness.authorize();
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Fix the build")};
    // Binding the backend to the interface type sends the calls on `protocol` through it, not
    // through the backend's own overloads.
    AgentChats<CursorTargetReference>& protocol = harness.start();
    const AgentTargetIdentity target = harness.cliTarget();

    EXPECT_EQ(
        harness.run(protocol.observe(*ConversationRef::fromKey(target.key()).cursorTarget(), {})).thread.name,
        "Fix the build");
    EXPECT_EQ(harness.accountReads, 1) << "an observation reads the account";
    EXPECT_EQ(harness.run(protocol.discover({})).size(), 1U);
    EXPECT_EQ(harness.accountReads, 1) << "a discovery right after reads nothing";

    EXPECT_EQ(harness.run(protocol.readiness(target)), harness.run(harness.backend->readiness(target)));

    // The backend starts paused: the send's own refusal arrives unchanged.
    try {
        // The target goes to its key and back to a Cursor reference, the form in which a caller
        // holding just a conversation has it.
        harness.run(protocol.deliver(*ConversationRef::fromKey(target.key()).cursorTarget(), "Work", {}));
        ADD_FAILURE() << "a paused backend sent";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::couldNotRun("Cursor dispatch is paused"));
    }
    // The count was 1 after the discovery, so the readiness calls and the refused send together
    // added one read.
    EXPECT_EQ(harness.accountReads, 2);
}

} // namespace corvane::testing::cursorBackendProtocolTests
