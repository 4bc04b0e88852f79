#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "networking/hook/HookServer.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

namespace corvane {

// Decides hook requests for the hook server. The road of a request (the self-test, the Claude
// Code switch, the engine's countdown, the Cursor decision) is one coroutine; the server races it
// against the request's withdrawal and cancels it when the client goes away first.
//
// Whenever the cancellation comes, a Claude Code permission request that the server acknowledged
// is recorded once, and leaves nothing waiting in the engine: one withdrawn on its way there is
// recorded as a prompt whose hook went as it arrived, and one waiting there ends as answered
// elsewhere (as left to the user, when its hook went at its deadline). One the engine allowed, as
// a Cursor request that the Cursor decision allowed after the engine's countdown, is recorded once
// the server tells what became of the answer (answered()): approved where it was sent and its
// hook confirmed it or said nothing of it, left to the user where its hook's deadline passed
// first, and as a hook that went away where it could not be sent.
class HookDecider final : public std::enable_shared_from_this<HookDecider> {
public:
    // Whether Claude Code permission requests are answered at all.
    using ClaudeEnabled = std::function<asio::awaitable<bool>()>;
    // The decision on a Cursor request, with the process that sent it.
    using CursorDecision = std::function<asio::awaitable<HookDecision>(const HookRequest&, const HookPeer&)>;
    // Whether Cursor permission requests are answered at all.
    using CursorEnabled = std::function<asio::awaitable<bool>()>;

    // Without a Cursor decision every Cursor request gets no decision; without `cursorEnabled` a
    // Cursor request that found no place, or whose input the hook could not read whole, is not
    // recorded.
    HookDecider(std::shared_ptr<ApprovalEngine> engine, CursorDecision cursorDecision,
                ClaudeEnabled claudeEnabled, CursorEnabled cursorEnabled = nullptr);
    HookDecider(const HookDecider&) = delete;
    HookDecider& operator=(const HookDecider&) = delete;

    // The decision on one request; noDecision when the road fails or the request is withdrawn
    // (the awaiting coroutine is cancelled). A request whose input the hook could not read whole
    // is never decided: one over the hook's input limit (HookRequest::inputBytes) is recorded as
    // left to the user, for its size, and one whose input the hook could not read
    // (HookRequest::unreadable) for that, while its agent's requests are answered and unless what
    // was read of it names an event that asks no permission.
    asio::awaitable<HookDecision> decide(HookRequest request, HookPeer peer = {});

    // A request that found no place in the hook server before its deadline: a Claude Code or
    // Cursor permission request, while its agent's requests are answered, is recorded as left to
    // the user, for there being too many at once. Returns at once; the record follows on the
    // engine's strand.
    void unserved(HookRequest request);

    // A request read only after its hook had stopped waiting for its acknowledgement (Corvane did
    // not run meanwhile): its agent asked the user. While its agent's requests are answered, a
    // permission request is recorded as answered elsewhere, and one whose input the hook could not
    // read whole as decide() records it. Returns at once; the record follows on the engine's
    // strand.
    void abandoned(HookRequest request);

    // What became of the answer decide() gave to the request, as the hook server tells it; it ends
    // the prompt of an allowed Claude Code request, and that of a Cursor request the Cursor
    // decision allowed after the engine's countdown. Returns at once; the record follows on the
    // engine's strand.
    void answered(const Uuid& requestID, HookServer::Delivery delivery);

private:
    static asio::awaitable<HookDecision> route(std::shared_ptr<HookDecider> self, HookRequest request,
                                               HookPeer peer);
    static asio::awaitable<void> recordUnserved(std::shared_ptr<HookDecider> self, HookRequest request);
    static asio::awaitable<void> recordUnread(std::shared_ptr<HookDecider> self, HookRequest request);
    static asio::awaitable<void> recordAbandoned(std::shared_ptr<HookDecider> self, HookRequest request);
    static asio::awaitable<HookDecision> claudeRoad(std::shared_ptr<HookDecider> self, HookRequest request);
    static asio::awaitable<void> endAnswered(std::shared_ptr<ApprovalEngine> engine, PromptID id,
                                             HookServer::Delivery delivery);
    // Whether the agent's requests are answered at all; never Codex's.
    asio::awaitable<bool> answers(Agent agent) const;

    const std::shared_ptr<ApprovalEngine> engine_;
    const CursorDecision cursorDecision_;
    const ClaudeEnabled claudeEnabled_;
    const CursorEnabled cursorEnabled_;
};

} // namespace corvane
