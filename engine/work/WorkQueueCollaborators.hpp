#pragma once

#include "domain/core/Date.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/continuation/ChatOpening.hpp"
#include "engine/work/AgentChatRouter.hpp"
#include "engine/work/CodexWorkProfile.hpp"
#include "engine/work/DispatchAccountAdmission.hpp"
#include "engine/work/SourceStopCheck.hpp"
#include "engine/work/TargetAllowanceReader.hpp"
#include "engine/work/WorkQueueNativeSessions.hpp"
#include "engine/work/WorkQueuePorts.hpp"

#include <memory>
#include <string>

namespace corvane {

class AccountRoutingEngine;

// What the work queue engine reaches the outside world through, fixed at its construction and
// shared by every part of the engine: its ports (WorkQueuePorts, the optional ones may be null),
// with the chats behind one router and the source watch behind its check.
struct WorkQueueCollaborators {
    WorkQueueCollaborators(std::string reportProgram, const EngineFacilities& engineFacilities,
                           WorkQueuePorts ports);

    // The program agents run to hand in a report, followed by its report option.
    std::string reporter;
    // The clock that dates the queue's records and the source of their ids.
    EngineFacilities facilities;
    std::shared_ptr<CodexWorkProfile> codex;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<DispatchAccountAdmission> admission;
    std::shared_ptr<TargetAllowanceReader> targetAllowance;
    std::shared_ptr<WorkQueueNativeSessions> native;
    std::shared_ptr<ChatOpening> opening;
    std::shared_ptr<AgentChats<CursorTargetReference>> cursor;
    AgentChatRouter chats;
    SourceStopCheck sourceStop;

    Date now() const { return facilities.clock->now(); }
};

} // namespace corvane
