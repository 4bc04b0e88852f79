/*
 * Supplies the two ends that surround the server in its tests: a fake owner that answers, holds
 * and records, and a raw client that speaks in single frames. The server calls the owner through
 * the callbacks it hands out, and each decision either returns the preset answer or waits until
 * the test releases it. The owner's records are changed under one mutex, and each change wakes
 * whoever waits for a state.
 */
#include "tests/networking/hook/HookTestSupport.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/json/Codec.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/RandomIdSource.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <utility>

namespace corvane::testing {

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Only the id and the deadline differ between calls. The random id lets tests tell requests apart
// in the owner's records.
HookRequest hookRequest(double deadline) {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "session";
    payload.toolName = "Bash";
    return HookRequest(platform::randomUuid(), Agent::claudeCode, payload, HookContext(), deadline);
}

std::string ackText(const Uuid& id) {
    return json::encodeText(HookFrame(hookframe::Ack{id}));
}

// Counts a decision in progress for as long as it lives, however it ends.
class FakeOwner::Pending {
public:
    explicit Pending(FakeOwner& owner)
        : owner_(owner) {
        owner_.count(+1);
    }
    // Runs when the coroutine's frame is unwound, so cancelled and failed decisions are counted
    // down too.
    ~Pending() { owner_.count(-1); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

private:
    FakeOwner& owner_;
};

void FakeOwner::setAnswer(std::optional<HookDecision> decision) {
    const std::lock_guard guard(mutex_);
    answer_ = decision;
}

void FakeOwner::setStubborn() {
    const std::lock_guard guard(mutex_);
    stubborn_ = true;
}

// The callback keeps a plain pointer to this owner, as do the two below, so the owner must outlive
// the server that holds them.
HookServer::Decide FakeOwner::decider() {
    return [this](HookRequest request, HookPeer) { return decide(std::move(request)); };
}

HookServer::HungUp FakeOwner::withdrawer() {
    return [this](const Uuid& id) { hungUp(id); };
}

HookServer::Delivered FakeOwner::deliveryWatcher() {
    return [this](const Uuid& id, HookServer::Delivery delivery) { delivered(id, delivery); };
}

void FakeOwner::release(const Uuid& id, HookDecision decision) {
    held_.release(id, decision);
}

void FakeOwner::releaseAll() {
    held_.releaseAll(HookDecision::noDecision);
}

boost::asio::awaitable<HookDecision> FakeOwner::decide(HookRequest request) {
    std::optional<HookDecision> answer;
    bool stubborn = false;
    {
        // Both settings are copied together, so a later change affects only later decisions. The
        // lock ends with this block and is not held while the coroutine is suspended.
        const std::lock_guard guard(mutex_);
        ++decideCalls;
        answer = answer_;
        stubborn = stubborn_;
    }
    // Made after the block above because count takes the same mutex.
    const Pending counted(*this);
    if (answer)
        co_return *answer;
    if (stubborn) {
        // From here on nothing cancels this decision.
        co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
    }
    co_return co_await held_.wait(request.id,
                                  stubborn ? std::nullopt : std::optional(HookDecision::noDecision));
}

void FakeOwner::count(int change) {
    const std::lock_guard guard(mutex_);
    pending += change;
    changed_.notify_all();
}

void FakeOwner::hungUp(const Uuid& id) {
    const std::lock_guard guard(mutex_);
    withdrawn.insert(id);
    withdrawnAt[id] = SteadyClock::now();
    changed_.notify_all();
}

void FakeOwner::delivered(const Uuid& id, HookServer::Delivery delivery) {
    // The first delivery is kept, and a second for the same id fails the test.
    const std::lock_guard guard(mutex_);
    // Told once: a second word would overwrite nothing unnoticed.
    EXPECT_TRUE(deliveries.emplace(id, delivery).second) << "told twice of " << id.text();
    changed_.notify_all();
}

RawClient::RawClient(const std::filesystem::path& socket)
    : socket_(connectLocalSocket(socket, SteadyClock::now() + 1s)) {}

// Turns a failed write into false, so a test can expect the server to have closed early.
bool RawClient::send(std::string_view body) {
    try {
        SocketFraming::writeFrame(body, socket_, hookframe::maximumBytes);
        return true;
    } catch (const WireError&) {
        return false;
    }
}

bool RawClient::send(const HookRequest& request) {
    return send(json::encodeText(request));
}

std::string RawClient::receive(std::chrono::milliseconds wait) {
    return SocketFraming::readFrame(socket_, hookframe::maximumBytes, SteadyClock::now() + wait);
}

// Empty means that a frame did arrive; it is consumed and its text is lost.
std::optional<WireError::Kind> RawClient::failureToReceive(std::chrono::milliseconds wait) {
    try {
        receive(wait);
    } catch (const WireError& error) {
        return error.kind();
    }
    return std::nullopt;
}

bool RawClient::hungUp(std::chrono::milliseconds wait) {
    // Only the hang-up is waited for: unread bytes would make the socket readable at once.
    pollfd watched{.fd = socket_.get(), .events = POLLRDHUP, .revents = 0};
    const auto giveUp = SteadyClock::now() + wait;
    for (;;) {
        // Recomputed on each round, so interruptions don't extend the wait. Rounding up turns a
        // remaining 0.4 ms into 1 ms, where truncation would give 0 and stop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        // Poll can also report errors nobody asked for, so being ready is not enough to count as a
        // hang-up.
        if (ready > 0)
            return (watched.revents & (POLLRDHUP | POLLHUP)) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void RawClient::close() {
    socket_.reset();
}

} // namespace corvane::testing
