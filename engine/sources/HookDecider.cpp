#include "engine/sources/HookDecider.hpp"

#include "engine/sources/HookPromptMapper.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view permissionRequestEvent = "PermissionRequest";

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
    const bool claudePrompt =
        request.agent == Agent::claudeCode && request.payload.hookEventName == permissionRequestEvent;
    const bool cursorPrompt = request.agent == Agent::cursor && cursorEnabled_ && request.cursorEvent &&
                              request.cursorEvent->permissionEvent();
    if (!claudePrompt && !cursorPrompt)
        return;
    asio::co_spawn(engine_->strand(), recordUnserved(shared_from_this(), std::move(request)), asio::detached);
}

asio::awaitable<void> HookDecider::recordUnserved(std::shared_ptr<HookDecider> self, HookRequest request) {
    const auto& enabled = request.agent == Agent::cursor ? self->cursorEnabled_ : self->claudeEnabled_;
    if (!co_await enabled())
        co_return;
    const SchedulerEvent event =
        schedulerEvent::HookUnserved{HookPromptMapper::prompt(request), request.deadline};
    co_await self->engine_->send(event);
}

asio::awaitable<HookDecision> HookDecider::route(std::shared_ptr<HookDecider> self, HookRequest request,
                                                 HookPeer peer) {
    try {
        if (request.payload.hookEventName == HookPromptMapper::selfTestEvent)
            co_return HookDecision::allow;
        if (request.agent == Agent::claudeCode) {
            const bool answering = co_await self->claudeEnabled_();
            // A request withdrawn on its way never reaches the engine; once there, the engine ends
            // its prompt when the wait is cancelled.
            const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
            if (!answering || cancellation.cancelled() != asio::cancellation_type::none)
                co_return HookDecision::noDecision;
            // Input the hook could not read names no event: it is recorded with why, as the
            // permission request it was most likely sent for, and never decided.
            if (request.unreadable) {
                const SchedulerEvent unreadable =
                    schedulerEvent::HookUnreadable{HookPromptMapper::prompt(request), *request.unreadable};
                co_await self->engine_->send(unreadable);
                co_return HookDecision::noDecision;
            }
            if (request.payload.hookEventName != permissionRequestEvent)
                co_return HookDecision::noDecision;
            // A request over the hook's input limit came with its texts cut: it is recorded with
            // that reason and never decided on what was cut.
            if (request.inputBytes) {
                const SchedulerEvent oversized =
                    schedulerEvent::HookOversized{HookPromptMapper::prompt(request)};
                co_await self->engine_->send(oversized);
                co_return HookDecision::noDecision;
            }
            co_return co_await self->engine_->requestDecision(HookPromptMapper::prompt(request));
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
