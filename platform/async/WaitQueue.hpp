#pragma once

// Coroutines that wait for something other code on the same executor brings about: a turn, an
// end, an idle moment. Not thread-safe: waiting and waking happen on one executor (or strand).
// A woken coroutine continues through its own executor, never inside the call that wakes it.
// Waiters still queued when the queue is destroyed are destroyed with it, never resumed.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

class WaitQueue {
public:
    // Suspends the caller until it is woken.
    asio::awaitable<void> wait() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this](auto handler) {
                auto executor = asio::get_associated_executor(handler);
                waiters_.emplace_back([executor, handler = std::move(handler)]() mutable {
                    asio::post(executor, std::move(handler));
                });
            },
            asio::use_awaitable);
    }

    // Wakes the coroutine that has waited longest; false when none waits.
    bool wakeOne() {
        if (waiters_.empty())
            return false;
        Waiter waiter = std::move(waiters_.front());
        waiters_.pop_front();
        std::move(waiter)();
        return true;
    }

    void wakeAll() {
        while (wakeOne()) {
        }
    }

    bool empty() const { return waiters_.empty(); }

private:
    using Waiter = asio::any_completion_handler<void()>;
    std::deque<Waiter> waiters_;
};

} // namespace corvane
