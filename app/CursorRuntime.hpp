#pragma once

#include "domain/approval/AppSettings.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace corvane {

class ApprovalEngine;

// The Cursor runtime as the application runtime drives it: Cursor's execution backend, its
// desktop driver and its desktop approval source. Main thread only.
class CursorRuntime {
public:
    virtual ~CursorRuntime() = default;

    // Takes the approval switch from the settings, applies the pause flag and starts its task.
    virtual boost::asio::awaitable<void> start(AppSettings settings, bool paused) = 0;
    // Pauses and suspends the desktop driver, stops desktop approvals and the backend.
    virtual boost::asio::awaitable<void> stop() = 0;
    virtual boost::asio::awaitable<void> setPaused(bool paused) = 0;
    // Builds and starts the desktop approval source, or stops it.
    virtual boost::asio::awaitable<void>
    setDesktopApprovalsEnabled(bool enabled, std::shared_ptr<ApprovalEngine> engine) = 0;
    // The settings' Cursor approval switch, set after each settings save.
    virtual void setApprovalsEnabled(bool enabled) = 0;
    // The decision on a hook request of Cursor, sent by the peer process.
    virtual boost::asio::awaitable<HookDecision>
    handleHookRequest(HookRequest request, HookPeer peer, std::shared_ptr<ApprovalEngine> engine) = 0;
};

} // namespace corvane
