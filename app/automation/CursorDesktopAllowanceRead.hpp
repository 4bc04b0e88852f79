#pragma once

#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"

namespace corvane {

// The included allowance behind one desktop chat, given out only with proof, before and after the
// reading, that the chat is Cursor's selected local conversation with one empty composer on the
// qualified model route. That proof is recorded as the model admission that the delivery checks
// before it types and before it presses Send.
class CursorDesktopAllowanceRead {
public:
    CursorDesktopAllowanceRead(CursorDesktopDriverState& state, const CursorTargetResolver& targets);

    // Clears the admission first; records the new one only with the allowance it gives out.
    WorkAllowance read(const CursorAccount& account, const AgentTargetIdentity& target,
                       const CursorUsageQualification& qualification);

private:
    CursorDesktopDriverState& state_;
    const CursorTargetResolver& targets_;
};

} // namespace corvane
