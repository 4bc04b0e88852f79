#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeQualificationHold.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// What the work queue asks of the registry of native command-line sessions, each session named by
// its native session reference. The registry's own refusals ("Native account/adapter is unavailable",
// an adapter's error) pass through the queue unchanged.
class WorkQueueNativeSessions {
public:
    virtual ~WorkQueueNativeSessions() = default;

    // The work state of the session.
    virtual boost::asio::awaitable<CodexWorkState> observe(NativeSessionReference session) = 0;
    // The target the session's adapter has bound to it; its workspace is the session's folder.
    virtual boost::asio::awaitable<WorkTarget> target(NativeSessionReference session) = 0;
    // Returns once the session's run has stopped; fails while its process still runs.
    virtual boost::asio::awaitable<void> confirmStopped(NativeSessionReference session, Uuid runID) = 0;
    // The allowance evidence of the session's account, as its adapter reads it.
    virtual boost::asio::awaitable<WorkAllowance> allowance(NativeSessionReference session) = 0;
    // Whether the session can take a message now, and why not.
    virtual boost::asio::awaitable<AgentCapability> readiness(NativeSessionReference session) = 0;
    // Whether the session's writer has stopped.
    virtual boost::asio::awaitable<bool> sourceStopped(NativeSessionReference session) = 0;
    // One entry for each session whose qualification run still runs or stopped without review;
    // while there is one the queue starts nothing.
    virtual boost::asio::awaitable<std::vector<NativeQualificationHold>> qualificationHolds() = 0;
};

} // namespace corvane
