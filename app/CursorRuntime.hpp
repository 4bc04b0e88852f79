#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ApprovalEngine;
class CursorExecutionBackend;

// The Cursor runtime as the application runtime drives it: Cursor's execution backend, its
// desktop driver and its desktop approval source. Main thread only.
class CursorRuntime {
public:
    // The refusal of a desktop-creation inspection around a chat that is no verified Cursor chat.
    static constexpr std::string_view unknownChat = "Select a verified local Cursor chat first";

    virtual ~CursorRuntime() = default;

    // Takes the approval switch from the settings, applies the pause flag and starts its task.
    virtual boost::asio::awaitable<void> start(AppSettings settings, bool paused) = 0;
    // Pauses and suspends the desktop driver, stops desktop approvals and the backend; returns once
    // its own tasks have ended.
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

    // What the worker command runtime reads.

    // The Cursor execution backend; none when it could not be built.
    virtual std::shared_ptr<CursorExecutionBackend> backend() const = 0;
    // Whether the desktop approval source runs, the approval switch is on and nothing is paused.
    virtual bool desktopApprovalsActive() const = 0;
    // The backend's snapshot with the last desktop-creation inspection and the desktop approval
    // source's status; without a backend the default snapshot carrying why.
    virtual boost::asio::awaitable<CursorSnapshot> snapshot() = 0;
    // Inspects Cursor's chat-creation page around a verified chat of the backend's snapshot,
    // first taking the setup step when one is given. Throws Refusal (unavailable) unknownChat
    // for a chat the backend does not list, or the desktop driver's error.
    virtual boost::asio::awaitable<void>
    inspectDesktopCreation(CursorTargetReference chat,
                           std::optional<CursorDesktopCreation::SetupAction> action) = 0;
    // Qualifies desktop approvals from a stored capture, or from the Run card showing now.
    // Throws Refusal (unavailable) while no desktop approval source runs.
    virtual boost::asio::awaitable<void> qualifyDesktopApproval(std::string captureID) = 0;
    virtual boost::asio::awaitable<void> qualifyCurrentDesktopApproval() = 0;
};

} // namespace corvane
