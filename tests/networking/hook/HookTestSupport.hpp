#pragma once

#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "networking/hook/HookServer.hpp"
#include "networking/socket/HookSocket.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// Helpers shared by the hook server and client tests.
namespace corvane::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline HookRequest hookRequest(double deadline = 118) {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "session";
    payload.toolName = "Bash";
    return HookRequest(Uuid::random(), Agent::claudeCode, payload, HookContext(), deadline);
}

inline std::string ackText(const Uuid& id) {
    return json::encodeText(HookFrame(hookframe::Ack{id}));
}

// The owner's side of a hook server. It answers every request at once (allow, unless told
// otherwise), or, while holding, keeps each request pending until the test releases it or the
// server withdraws it (cancels the decision).
class FakeOwner {
public:
    // What every request gets; nothing holds each request until it is released or withdrawn.
    void setAnswer(std::optional<HookDecision> decision) {
        const std::lock_guard guard(mutex_);
        answer_ = decision;
    }
    // Keeps held requests pending even after they were withdrawn.
    void setStubborn() {
        const std::lock_guard guard(mutex_);
        stubborn_ = true;
    }

    HookServer::Decide decider() {
        return [this](HookRequest request) { return decide(std::move(request)); };
    }
    HookServer::HungUp withdrawer() {
        return [this](const Uuid& id) { hungUp(id); };
    }

    void release(const Uuid& id, HookDecision decision) { held_.release(id, decision); }
    void releaseAll() { held_.releaseAll(HookDecision::noDecision); }

    // Waits until the predicate over this owner holds; false when it still does not after `wait`.
    template <class Predicate>
    bool awaitState(Predicate predicate, std::chrono::milliseconds wait = 5000ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return predicate(*this); });
    }

    // Read only under awaitState, or once the server has stopped.
    std::size_t decideCalls = 0;
    std::size_t pending = 0;
    std::set<Uuid> withdrawn;
    std::map<Uuid, Clock::time_point> withdrawnAt;

private:
    // Counts a decision in progress for as long as it lives, however it ends.
    class Pending {
    public:
        explicit Pending(FakeOwner& owner)
            : owner_(owner) {
            owner_.count(+1);
        }
        ~Pending() { owner_.count(-1); }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

    private:
        FakeOwner& owner_;
    };

    boost::asio::awaitable<HookDecision> decide(HookRequest request) {
        std::optional<HookDecision> answer;
        bool stubborn = false;
        {
            const std::lock_guard guard(mutex_);
            ++decideCalls;
            answer = answer_;
            stubborn = stubborn_;
        }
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

    void count(int change) {
        const std::lock_guard guard(mutex_);
        pending += change;
        changed_.notify_all();
    }

    void hungUp(const Uuid& id) {
        const std::lock_guard guard(mutex_);
        withdrawn.insert(id);
        withdrawnAt[id] = Clock::now();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<HookDecision> answer_ = HookDecision::allow;
    bool stubborn_ = false;
    ParkedWaits<Uuid, HookDecision> held_;
};

// A hook client that speaks the protocol one step at a time.
class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socket)
        : socket_(connectLocalSocket(HookSocket::address(socket), Clock::now() + 1s)) {}

    // False when the server has already closed the connection.
    bool send(std::string_view body) {
        try {
            HookSocket::writeFrame(body, socket_, HookSocket::maximumBytes);
            return true;
        } catch (const HookWireError&) {
            return false;
        }
    }
    bool send(const HookRequest& request) { return send(json::encodeText(request)); }

    // The next frame's body, or the kind of failure that ended the wait.
    std::string receive(std::chrono::milliseconds wait = 5000ms) {
        return HookSocket::readFrame(socket_, HookSocket::maximumBytes, Clock::now() + wait);
    }
    std::optional<HookWireError::Kind> failureToReceive(std::chrono::milliseconds wait = 5000ms) {
        try {
            receive(wait);
        } catch (const HookWireError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    void close() { socket_.reset(); }

private:
    platform::FileDescriptor socket_;
};

} // namespace corvane::testing
