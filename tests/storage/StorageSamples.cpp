/*
 * Builds the fixed values that the store tests write, read back and compare, so that two calls
 * with the same arguments give equal results. Small builders feed larger ones: an id goes into a
 * chat identity, the identity into a command, preparation or session, and those into a whole
 * registry. StoredFormatTests.cpp compares some of these values with the bytes of stored fixtures,
 * so a changed literal here needs the same change in the fixture.
 */
#include "tests/storage/StorageSamples.hpp"

#include <vector>

namespace corvane::samples {

std::string conversation(unsigned n) {
    return uuid(n).lowercaseText();
}

// Only the conversation id and the surface vary. Account, owner and data root are the ones
// populatedRegistry() is built for, so these chats fit in that registry.
AgentTargetIdentity cursorChat(unsigned n, AgentExecutionSurface surface) {
    return AgentTargetIdentity{AgentProvider::cursor,
                               surface,
                               "acct",
                               conversation(n),
                               cursorOwner,
                               "/Users/me/project",
                               cursorDataRoot,
                               "/Applications/Cursor.app/Contents/MacOS/Cursor"};
}

// The number sets the request id and the time, while the chat stays chat 1. Commands 1 and 2 are
// thus two requests of one conversation, received a second apart.
CursorPendingDesktopCommand pendingCommand(unsigned n, std::optional<CursorDesktopRequestKind> kind) {
    return CursorPendingDesktopCommand{.requestID = uuid(n),
                                       .identity = cursorChat(1),
                                       .generationID = "generation-1",
                                       .toolUseID = "tool-1",
                                       .command = "ls -la",
                                       .cwd = "/Users/me/project",
                                       .cursorVersion = "3.30.8",
                                       .receivedAt = Date{static_cast<double>(n)},
                                       .kind = kind};
}

CursorDesktopApprovalRecord approvalRecord(unsigned n, CursorDesktopApprovalRecord::State state, Date date) {
    return CursorDesktopApprovalRecord{.requestID = uuid(n),
                                       .conversationID = conversation(1),
                                       .commandDigest = "7a1c",
                                       .state = state,
                                       .date = date};
}

CursorDesktopPreparation desktopPreparation(unsigned n) {
    return CursorDesktopPreparation{.id = uuid(n),
                                    .source = cursorChat(1),
                                    .desktopVersion = "3.29.9",
                                    .previousConversationIDs = {conversation(1)},
                                    .date = Date{3}};
}

// The thread's id is taken from the identity's own key and the workspace from its workspace, so
// the observation cannot disagree with the chat it describes.
CursorSessionObservation sessionOf(const AgentTargetIdentity& identity) {
    CodexThreadState thread{.id = ConversationRef::fromKey(identity.key())};
    thread.identity = identity;
    return CursorSessionObservation{.state =
                                        CodexWorkState{.thread = thread, .workspace = identity.workspace},
                                    .context = {},
                                    .observedAt = Date{10}};
}

CursorRegistryState populatedRegistry() {
    CursorRegistryState state{.owner = cursorOwner, .dataRoot = cursorDataRoot};
    // The account bound here is the one that the usage qualification, the session, the dispatch
    // and both preparations below name.
    state.bind("acct");
    state.desktopApprovalVersion = "3.30.8";
    state.usageQualification = CursorUsageQualification{"acct", "3.30.8", "auto", 200000};
    state.record(sessionOf(cursorChat(1)));
    state.dispatches.push_back(CursorDispatchIntent{.id = uuid(20),
                                                    .identity = cursorChat(1),
                                                    .message = "Continue.",
                                                    .date = Date{1.5},
                                                    .qualification = false});
    state.preparations =
        std::vector{CursorCLIPreparation{uuid(30), "acct", "/Users/me/project", "/Users/me/.local/bin/agent",
                                         "2025.09.04", std::nullopt, Date{2}}};
    // The preparation starts from chat 1 and lists it as a previous conversation, so the chat it
    // created has to be another one, here chat 2.
    CursorDesktopPreparation created = desktopPreparation(40);
    created.identity = cursorChat(2);
    state.desktopPreparations = std::vector{created};
    return state;
}

} // namespace corvane::samples
