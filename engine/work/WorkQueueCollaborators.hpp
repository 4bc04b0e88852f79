#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/work/AgentChatRouter.hpp"
#include "engine/work/SourceStopCheck.hpp"
#include "engine/work/WorkQueueNativeSessions.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

namespace asio = boost::asio;

class AccountRoutingEngine;

// What the work queue engine reaches the outside world through, fixed at its construction and
// shared by every part of the engine. The optional ones may be empty.
struct WorkQueueCollaborators {
    using Resolve = std::function<std::string(const ContinuationConfiguration&)>;
    using ReadAllowance = std::function<asio::awaitable<WorkAllowance>(ContinuationConfiguration)>;
    using Admit = std::function<asio::awaitable<Uuid>(WorkTarget, WorkAllowance)>;
    using TargetAllowance =
        std::function<asio::awaitable<WorkAllowance>(WorkTarget, ContinuationConfiguration)>;
    using Prepare = std::function<asio::awaitable<void>(ConversationRef thread, ContinuationConfiguration)>;

    // The program agents run to hand in a report, followed by its report option.
    std::string reporter;
    // The clock that dates the queue's records and the source of their ids.
    EngineFacilities facilities;
    // The Codex executable a configuration selects.
    Resolve resolve;
    // The queue-wide allowance reading.
    ReadAllowance allowance;
    std::shared_ptr<AccountRoutingEngine> routing;
    // The admission of a dispatch on an account; without it the allowance alone decides.
    Admit admit;
    // The allowance of one target; without it the queue-wide reading serves.
    TargetAllowance targetAllowance;
    std::shared_ptr<WorkQueueNativeSessions> native;
    // Opens a chat before a dispatch sends to it; without it chats are sent to as they are.
    Prepare prepare;
    std::shared_ptr<AgentChats<CursorTargetReference>> cursor;
    AgentChatRouter chats;
    SourceStopCheck sourceStop;

    Date now() const { return facilities.clock->now(); }
};

} // namespace corvane
