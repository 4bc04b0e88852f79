#pragma once

#include "domain/cursor/CursorDesktopApprovalRecord.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <cstdint>
#include <string>

// Values the tests of the stores keep, valid for the stores' rules. Paths lie under "/Users",
// which does not exist on the test machines, so their canonical form is the text itself.
namespace corvane::samples {

inline constexpr std::uint32_t cursorOwner = 501;
inline const std::string cursorDataRoot = "/Users/me/.cursor";

// The lower-case conversation id whose last digits are `n`.
inline std::string conversation(unsigned n) {
    return uuid(n).lowercaseText();
}

// A Cursor chat of cursorOwner's account "acct" in "/Users/me/project".
inline AgentTargetIdentity cursorChat(unsigned n,
                                      AgentExecutionSurface surface = AgentExecutionSurface::desktop) {
    return AgentTargetIdentity{AgentProvider::cursor,
                               surface,
                               "acct",
                               conversation(n),
                               cursorOwner,
                               "/Users/me/project",
                               cursorDataRoot,
                               "/Applications/Cursor.app/Contents/MacOS/Cursor"};
}

// A request to run "ls -la" in chat 1, received at `n` seconds.
inline CursorPendingDesktopCommand
pendingCommand(unsigned n, std::optional<CursorDesktopRequestKind> kind = std::nullopt) {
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

inline CursorDesktopApprovalRecord approvalRecord(unsigned n, CursorDesktopApprovalRecord::State state,
                                                  Date date) {
    return CursorDesktopApprovalRecord{.requestID = uuid(n),
                                       .conversationID = conversation(1),
                                       .commandDigest = "7a1c",
                                       .state = state,
                                       .date = date};
}

// A desktop chat preparation from chat 1 whose id ends in `n`, on the Cursor version whose chat
// creation is qualified.
inline CursorDesktopPreparation desktopPreparation(unsigned n) {
    return CursorDesktopPreparation{.id = uuid(n),
                                    .source = cursorChat(1),
                                    .desktopVersion = "3.29.9",
                                    .previousConversationIDs = {conversation(1)},
                                    .date = Date{3}};
}

inline CursorSessionObservation sessionOf(const AgentTargetIdentity& identity) {
    CodexThreadState thread{.id = identity.key()};
    thread.identity = identity;
    return CursorSessionObservation{.state =
                                        CodexWorkState{.thread = thread, .workspace = identity.workspace},
                                    .context = {},
                                    .observedAt = Date{10}};
}

// A registry of cursorOwner and cursorDataRoot with one record of every kind.
inline CursorRegistryState populatedRegistry() {
    CursorRegistryState state{.owner = cursorOwner, .dataRoot = cursorDataRoot};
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
    CursorDesktopPreparation created = desktopPreparation(40);
    created.identity = cursorChat(2);
    state.desktopPreparations = std::vector{created};
    return state;
}

} // namespace corvane::samples
