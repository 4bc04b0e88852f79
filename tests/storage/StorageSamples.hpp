#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorDesktopApprovalRecord.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/cursor/CursorSessionObservation.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <cstdint>
#include <optional>
#include <string>

// Values the tests of the stores keep, valid for the stores' rules. Paths lie under "/Users",
// which does not exist on the test machines, so their canonical form is the text itself.
namespace corvane::samples {

inline constexpr std::uint32_t cursorOwner = 501;
inline const std::string cursorDataRoot = "/Users/me/.cursor";

// The lower-case conversation id whose last digits are `n`.
std::string conversation(unsigned n);

// A Cursor chat of cursorOwner's account "acct" in "/Users/me/project".
AgentTargetIdentity cursorChat(unsigned n, AgentExecutionSurface surface = AgentExecutionSurface::desktop);

// A request to run "ls -la" in chat 1, received at `n` seconds.
CursorPendingDesktopCommand pendingCommand(unsigned n,
                                           std::optional<CursorDesktopRequestKind> kind = std::nullopt);

CursorDesktopApprovalRecord approvalRecord(unsigned n, CursorDesktopApprovalRecord::State state, Date date);

// A desktop chat preparation from chat 1 whose id ends in `n`, on the Cursor version whose chat
// creation is qualified.
CursorDesktopPreparation desktopPreparation(unsigned n);

CursorSessionObservation sessionOf(const AgentTargetIdentity& identity);

// A registry of cursorOwner and cursorDataRoot with one record of every kind.
CursorRegistryState populatedRegistry();

} // namespace corvane::samples
