#pragma once

#include "engine/agents/AgentChats.hpp"
#include "engine/continuation/ChatOpening.hpp"
#include "engine/work/CodexWorkChats.hpp"
#include "engine/work/CodexWorkProfile.hpp"
#include "engine/work/DispatchAccountAdmission.hpp"
#include "engine/work/SourceStopWatch.hpp"
#include "engine/work/TargetAllowanceReader.hpp"
#include "engine/work/WorkQueueNativeSessions.hpp"

#include <memory>

namespace corvane {

class AccountRoutingEngine;

// What the work queue engine reaches the outside world through, fixed for its life. The Codex
// chats and profile are required; an absent part means what it serves is done without it, as
// each line says.
struct WorkQueuePorts {
    std::shared_ptr<CodexWorkChats> codexChats;
    std::shared_ptr<CodexWorkProfile> codexProfile;
    std::shared_ptr<AgentChats<CursorTargetReference>> cursor{}; // absent: Cursor chats are unavailable
    std::shared_ptr<WorkQueueNativeSessions> native{};        // absent: native sessions go to the Codex chats
    std::shared_ptr<AccountRoutingEngine> routing{};          // absent: no routing, handoffs or data checks
    std::shared_ptr<DispatchAccountAdmission> admission{};    // absent: the allowance alone decides
    std::shared_ptr<TargetAllowanceReader> targetAllowance{}; // absent: the queue-wide reading serves
    std::shared_ptr<ChatOpening> opening{};                   // absent: chats are sent to as they are
    std::shared_ptr<SourceStopWatch> sourceStop{}; // absent: a handoff's source never counts as stopped
};

} // namespace corvane
