#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/approval/ApprovalEngine.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvane {

// Decides hook requests for the hook server. The server calls decide() and hungUp() on its
// connection threads and expects them to block; the road of a request itself (the self-test, the
// Claude Code switch, the engine's countdown, the Cursor decision) is a coroutine on the engine's
// executor, so no connection thread ever blocks the engine.
//
// decide() and hungUp() for one request come from two threads in either order. Whatever the
// order, a request that was withdrawn leaves nothing behind in the engine: it either never
// reaches the engine or the engine is told that its client went away.
class HookDecider final : public std::enable_shared_from_this<HookDecider> {
public:
    // Whether Claude Code permission requests are answered at all.
    using ClaudeEnabled = std::function<asio::awaitable<bool>()>;
    // The decision on a Cursor request.
    using CursorDecision = std::function<asio::awaitable<HookDecision>(const HookRequest&)>;

    // Without a Cursor decision every Cursor request gets no decision.
    HookDecider(std::shared_ptr<ApprovalEngine> engine, CursorDecision cursorDecision,
                ClaudeEnabled claudeEnabled);
    ~HookDecider();
    HookDecider(const HookDecider&) = delete;
    HookDecider& operator=(const HookDecider&) = delete;

    // The decision on one request. Returns soon after hungUp() for it, and at the latest shortly
    // after the request's deadline.
    HookDecision decide(const HookRequest& request) noexcept;
    // The request's client went away before its decision was sent.
    void hungUp(const Uuid& requestID) noexcept;

private:
    class PendingRequest;

    static asio::awaitable<HookDecision> route(std::shared_ptr<HookDecider> self, HookRequest request,
                                               std::shared_ptr<PendingRequest> pending);
    std::shared_ptr<PendingRequest> open(const Uuid& requestID);
    void close(const Uuid& requestID);
    // Tells the engine the request's client went away, waiting at most until `limit`.
    void endInEngine(const PromptID& prompt, std::chrono::steady_clock::time_point limit);

    const std::shared_ptr<ApprovalEngine> engine_;
    const CursorDecision cursorDecision_;
    const ClaudeEnabled claudeEnabled_;

    std::mutex mutex_; // guards pending_
    std::unordered_map<Uuid, std::shared_ptr<PendingRequest>> pending_;
};

} // namespace corvane
