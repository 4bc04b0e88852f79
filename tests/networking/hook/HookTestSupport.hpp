#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/core/WireError.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/hook/HookServer.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "tests/support/ParkedWaits.hpp"
#include "tests/support/Patience.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Helpers shared by the hook server and client tests.
namespace corvane::testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start);

HookRequest hookRequest(double deadline = 118);

// The hook client's wait for the acknowledgement where that wait is not what a test looks at: as
// long as the wait against a hang, since a busy machine may be slow to acknowledge.
inline double patientAcknowledgement() {
    return std::chrono::duration<double>(hangLimit()).count();
}

std::string ackText(const Uuid& id);

// The owner's side of a hook server. It answers every request at once (allow, unless told
// otherwise), or, while holding, keeps each request pending until the test releases it or the
// server withdraws it (cancels the decision).
class FakeOwner {
public:
    // What every request gets; nothing holds each request until it is released or withdrawn.
    void setAnswer(std::optional<HookDecision> decision);
    // Keeps held requests pending even after they were withdrawn.
    void setStubborn();

    HookServer::Decide decider();
    HookServer::HungUp withdrawer();
    HookServer::Delivered deliveryWatcher();

    void release(const Uuid& id, HookDecision decision);
    void releaseAll();

    // Waits until the predicate over this owner holds; false when it still does not after `wait`.
    template <class Predicate>
    bool awaitState(Predicate predicate, std::chrono::milliseconds wait = hangLimit()) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return predicate(*this); });
    }

    // Read only under awaitState, or once the server has stopped.
    std::size_t decideCalls = 0;
    std::size_t pending = 0;
    std::set<Uuid> withdrawn;
    std::map<Uuid, SteadyClock::time_point> withdrawnAt;
    std::map<Uuid, HookServer::Delivery> deliveries; // what became of each answer

private:
    class Pending;

    boost::asio::awaitable<HookDecision> decide(HookRequest request);
    void count(int change);
    void hungUp(const Uuid& id);
    void delivered(const Uuid& id, HookServer::Delivery delivery);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<HookDecision> answer_ = HookDecision::allow;
    bool stubborn_ = false;
    ParkedWaits<Uuid, HookDecision> held_;
};

// A hook client that speaks the protocol one step at a time. Each wait for the server is bounded
// only against a hang unless told otherwise: a busy machine may be slow to answer or to close.
class RawClient {
public:
    explicit RawClient(const std::filesystem::path& socket);

    // False when the server has already closed the connection.
    bool send(std::string_view body);
    bool send(const HookRequest& request);

    // The next frame's body, or the kind of failure that ended the wait.
    std::string receive(std::chrono::milliseconds wait = hangLimit());
    std::optional<WireError::Kind> failureToReceive(std::chrono::milliseconds wait = hangLimit());
    // Whether the server closes its end within `wait`; what it sent is left unread.
    bool hungUp(std::chrono::milliseconds wait = hangLimit());

    void close();

private:
    platform::FileDescriptor socket_;
};

} // namespace corvane::testing
