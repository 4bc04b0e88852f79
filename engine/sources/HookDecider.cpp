#include "engine/sources/HookDecider.hpp"

#include "domain/approval/Agent.hpp"
#include "domain/approval/SchedulerEvent.hpp"
#include "domain/hook/HookPayload.hpp"
#include "engine/sources/HookPromptMapper.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view permissionRequestEvent = "PermissionRequest";

// Whether the awaiting coroutine has been cancelled: its request was withdrawn.
asio::awaitable<bool> withdrawn() {
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    co_return cancellation.cancelled() != asio::cancellation_type::none;
}

// Whether a request's event asks for a permission: Claude Code's PermissionRequest, or a Cursor
// event that asks.
bool asksPermission(const HookRequest& request) {
    if (request.agent == Agent::cursor)
        return request.cursorEvent && request.cursorEvent->permissionEvent();
    return request.agent == Agent::claudeCode && request.payload.hookEventName == permissionRequestEvent;
}

// Whether what was read of a request's event may ask for a permission: it asks for one, or nothing
// of it could be read, not even the event's name.
bool mayAskPermission(const HookRequest& request) {
    return request.payload.hookEventName.empty() || asksPermission(request);
}

} // namespace

HookDecider::HookDecider(std::shared_ptr<ApprovalEngine> engine, CursorDecision cursorDecision,
                         ClaudeEnabled claudeEnabled, CursorEnabled cursorEnabled)
    : engine_(std::move(engine))
    , cursorDecision_(std::move(cursorDecision))
    , claudeEnabled_(std::move(claudeEnabled))
    , cursorEnabled_(std::move(cursorEnabled)) {}

asio::awaitable<HookDecision> HookDecider::decide(HookRequest request, HookPeer peer) {
    return route(shared_from_this(), std::move(request), peer);
}

void HookDecider::unserved(HookRequest request) {
    if (!asksPermission(request) || (request.agent == Agent::cursor && !cursorEnabled_))
        return;
    asio::co_spawn(engine_->strand(), recordUnserved(shared_from_this(), std::move(request)), asio::detached);
}

void HookDecider::abandoned(HookRequest request) {
    if (request.agent == Agent::cursor && !cursorEnabled_)
        return;
    auto record = request.decidable() ? recordAbandoned(shared_from_this(), std::move(request))
                                      : recordUnread(shared_from_this(), std::move(request));
    asio::co_spawn(engine_->strand(), std::move(record), asio::detached);
}

void HookDecider::answered(const Uuid& requestID, HookServer::Delivery delivery) {
    asio::co_spawn(engine_->strand(), endAnswered(engine_, HookPromptMapper::promptID(requestID), delivery),
                   asio::detached);
}

asio::awaitable<bool> HookDecider::answers(Agent agent) const {
    const auto& enabled = agent == Agent::cursor ? cursorEnabled_ : claudeEnabled_;
    if (agent == Agent::codex || !enabled)
        co_return false;
    co_return co_await enabled();
}

asio::awaitable<void> HookDecider::recordUnserved(std::shared_ptr<HookDecider> self, HookRequest request) {
    if (!co_await self->answers(request.agent))
        co_return;
    const SchedulerEvent event =
        schedulerEvent::HookUnserved{HookPromptMapper::prompt(request), request.deadline};
    co_await self->engine_->send(event);
}

asio::awaitable<void> HookDecider::recordAbandoned(std::shared_ptr<HookDecider> self, HookRequest request) {
    if (!asksPermission(request) || !co_await self->answers(request.agent))
        co_return;
    const SchedulerEvent event = schedulerEvent::HookAbandoned{HookPromptMapper::prompt(request)};
    co_await self->engine_->send(event);
}

asio::awaitable<void> HookDecider::recordUnread(std::shared_ptr<HookDecider> self, HookRequest request) {
    if (!co_await self->answers(request.agent) || !mayAskPermission(request))
        co_return;
    // Input the hook could not read that names no event is recorded with why, as the permission
    // request it was most likely sent for. Input too large for the hook (over its limit, or within
    // it but over the socket's once encoded) came with its texts cut, or with less of it: it is
    // recorded with that reason. Input the hook read whole only once its deadline had passed is
    // recorded for that.
    const AgentPrompt prompt = HookPromptMapper::prompt(request);
    if (request.readWhole()) {
        // Only recorded for having been read once its deadline had passed.
        const SchedulerEvent late = schedulerEvent::HookReadLate{prompt};
        co_await self->engine_->send(late);
    } else if (request.unreadable) {
        const SchedulerEvent unreadable = schedulerEvent::HookUnreadable{prompt, *request.unreadable};
        co_await self->engine_->send(unreadable);
    } else {
        const bool encoded = *request.inputBytes <= static_cast<std::int64_t>(HookPayload::maximumBytes);
        const SchedulerEvent oversized = schedulerEvent::HookOversized{prompt, encoded};
        co_await self->engine_->send(oversized);
    }
}

asio::awaitable<HookDecision> HookDecider::claudeRoad(std::shared_ptr<HookDecider> self,
                                                      HookRequest request) {
    if (request.payload.hookEventName != permissionRequestEvent || !co_await self->claudeEnabled_())
        co_return HookDecision::noDecision;
    const AgentPrompt prompt = HookPromptMapper::prompt(request);
    // Withdrawn while the switch was asked: recorded as a prompt whose hook went as it arrived.
    // Nothing suspends between this look and the engine's taking over the cancellation, which then
    // ends the prompt when it comes.
    if (co_await withdrawn()) {
        co_await self->engine_->hookWithdrawn(prompt, request.deadline);
        co_return HookDecision::noDecision;
    }
    co_return co_await self->engine_->requestDecision(prompt, request.deadline,
                                                      ApprovalEngine::AllowEnds::whenTold);
}

asio::awaitable<void> HookDecider::endAnswered(std::shared_ptr<ApprovalEngine> engine, PromptID id,
                                               HookServer::Delivery delivery) {
    if (delivery == HookServer::Delivery::unsent)
        co_await engine->hookEnded(std::move(id));
    else
        co_await engine->hookAnswered(std::move(id), delivery != HookServer::Delivery::missed);
}

asio::awaitable<HookDecision> HookDecider::route(std::shared_ptr<HookDecider> self, HookRequest request,
                                                 HookPeer peer) {
    try {
        if (request.payload.hookEventName == HookPromptMapper::selfTestEvent)
            co_return HookDecision::allow;
        if (!request.decidable() || request.agent == Agent::claudeCode) {
            // The server acknowledged the request: it is recorded whatever becomes of its
            // connection, so the withdrawal breaks off none of the steps that record it.
            co_await asio::this_coro::throw_if_cancelled(false);
            if (request.decidable())
                co_return co_await claudeRoad(self, std::move(request));
            co_await recordUnread(self, std::move(request));
            co_return HookDecision::noDecision;
        }
        if (request.agent == Agent::cursor && self->cursorDecision_)
            co_return co_await self->cursorDecision_(request, peer);
    } catch (...) {
        // A road that failed, or was broken off by the withdrawal, gives no decision.
    }
    // Codex requests are never answered.
    co_return HookDecision::noDecision;
}

} // namespace corvane
