#include "engine/sources/HookDecider.hpp"

#include "engine/sources/HookPromptMapper.hpp"
#include "networking/socket/Deadline.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <exception>
#include <optional>
#include <utility>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view permissionRequestEvent = "PermissionRequest";

// How long past its deadline a request's road may take before the request is given up.
constexpr auto lateGrace = 1s;
// How long a withdrawn request waits for its road to come back, asking the engine again every
// `endRetry` to let it go: its road may still have been on the way into the engine the first time.
constexpr auto withdrawalLimit = 1s;
constexpr auto endRetry = 50ms;
// A withdrawal that no decide() ever took up (the request ended between both calls) is dropped
// once no request could still be waiting for it: after the longest deadline a request may have.
constexpr auto unclaimedLifetime = 120s;

} // namespace

// One request between the server's two threads and its road through the engine.
class HookDecider::PendingRequest {
public:
    void settle(HookDecision decision) {
        const std::lock_guard guard(mutex_);
        decision_ = decision;
        changed_.notify_all();
    }

    void withdraw() {
        const std::lock_guard guard(mutex_);
        withdrawn_ = true;
        changed_.notify_all();
    }

    bool withdrawn() const {
        const std::lock_guard guard(mutex_);
        return withdrawn_;
    }

    // The decision once it came; nothing when `until` passed first, or, with `untilWithdrawn`,
    // when the request was withdrawn first.
    std::optional<HookDecision> await(SteadyClock::time_point until, bool untilWithdrawn) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, until, [&] { return decision_ || (untilWithdrawn && withdrawn_); });
        return decision_;
    }

    // Read and written under the decider's mutex.
    bool claimed = false;
    SteadyClock::time_point created = SteadyClock::now();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<HookDecision> decision_;
    bool withdrawn_ = false;
};

HookDecider::HookDecider(std::shared_ptr<ApprovalEngine> engine, CursorDecision cursorDecision,
                         ClaudeEnabled claudeEnabled)
    : engine_(std::move(engine))
    , cursorDecision_(std::move(cursorDecision))
    , claudeEnabled_(std::move(claudeEnabled)) {}

HookDecider::~HookDecider() = default;

HookDecision HookDecider::decide(const HookRequest& request) noexcept {
    try {
        const auto pending = open(request.id);
        asio::co_spawn(engine_->strand().get_inner_executor(), route(shared_from_this(), request, pending),
                       [pending](std::exception_ptr error, HookDecision decision) {
                           pending->settle(error ? HookDecision::noDecision : decision);
                       });
        std::optional<HookDecision> decision =
            pending->await(deadlineAfter(request.deadline) + lateGrace, true);
        if (!decision) {
            // Withdrawn or late: the engine lets go of the request before the connection ends.
            const PromptID prompt = HookPromptMapper::promptID(request.id);
            const auto limit = SteadyClock::now() + withdrawalLimit;
            while (!decision && SteadyClock::now() < limit) {
                endInEngine(prompt, limit);
                decision = pending->await(std::min(limit, SteadyClock::now() + endRetry), false);
            }
        }
        close(request.id);
        return decision.value_or(HookDecision::noDecision);
    } catch (...) {
        close(request.id);
        return HookDecision::noDecision;
    }
}

void HookDecider::hungUp(const Uuid& requestID) noexcept {
    try {
        const std::lock_guard guard(mutex_);
        auto& pending = pending_[requestID];
        if (!pending)
            pending = std::make_shared<PendingRequest>();
        pending->withdraw();
    } catch (...) {
        // Out of memory: decide() still returns by the request's deadline.
    }
}

// GCC 12 takes the frame of this coroutine, allocated and freed by Asio's own operators, for a
// mismatched pair when a second coroutine is spawned in the same file: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<HookDecision> HookDecider::route(std::shared_ptr<HookDecider> self, HookRequest request,
                                                 std::shared_ptr<PendingRequest> pending) {
    HookDecision decision = HookDecision::noDecision;
    if (request.payload.hookEventName == HookPromptMapper::selfTestEvent) {
        decision = HookDecision::allow;
    } else if (request.agent == Agent::claudeCode) {
        const bool answering = co_await self->claudeEnabled_();
        // A request withdrawn on its way never reaches the engine, where nothing would end it.
        if (answering && request.payload.hookEventName == permissionRequestEvent && !pending->withdrawn()) {
            decision = co_await self->engine_->requestDecision(HookPromptMapper::prompt(request));
        }
    } else if (request.agent == Agent::cursor && self->cursorDecision_) {
        decision = co_await self->cursorDecision_(request);
    }
    // Codex requests are never answered.
    co_return decision;
}
#pragma GCC diagnostic pop

std::shared_ptr<HookDecider::PendingRequest> HookDecider::open(const Uuid& requestID) {
    const std::lock_guard guard(mutex_);
    const auto now = SteadyClock::now();
    std::erase_if(pending_, [&](const auto& entry) {
        return !entry.second->claimed && now - entry.second->created > unclaimedLifetime;
    });
    auto& pending = pending_[requestID];
    if (!pending)
        pending = std::make_shared<PendingRequest>();
    pending->claimed = true;
    return pending;
}

void HookDecider::close(const Uuid& requestID) {
    const std::lock_guard guard(mutex_);
    pending_.erase(requestID);
}

void HookDecider::endInEngine(const PromptID& prompt, SteadyClock::time_point limit) {
    auto ended =
        asio::co_spawn(engine_->strand().get_inner_executor(), engine_->hookEnded(prompt), asio::use_future);
    ended.wait_until(limit);
}

} // namespace corvane
