#pragma once

// Lets one coroutine at a time through a stretch of work that spans co_awaits, and the others in
// the order they arrived. An actor's strand alone does not give this: a coroutine leaves the
// strand at every co_await, and another operation of the same actor may start meanwhile. Use a
// gate from one strand only (its actor's); it needs no lock.

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

class SerialGate {
    struct Waiter;

public:
    // The right to go through, held by one coroutine at a time; the gate opens for the next in
    // line when the pass goes away.
    class Pass {
    public:
        Pass(Pass&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() {
            if (gate_)
                gate_->leave();
        }

    private:
        friend class SerialGate;
        explicit Pass(SerialGate* gate)
            : gate_(gate) {}
        SerialGate* gate_;
    };

    explicit SerialGate(asio::any_io_executor executor)
        : executor_(std::move(executor)) {}
    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    // Waits for this coroutine's turn. A coroutine cancelled while it waits leaves the line and
    // gets operation_aborted.
    asio::awaitable<Pass> enter() {
        std::optional<Pass> pass = co_await enter(asio::steady_timer::time_point::max());
        co_return std::move(*pass);
    }

    // As enter(), but a coroutine whose turn has not come by `until` leaves the line and gets
    // nothing. A turn that comes at the same moment is taken.
    asio::awaitable<std::optional<Pass>> enter(asio::steady_timer::time_point until) {
        if (!busy_) {
            busy_ = true;
            co_return Pass(this);
        }
        auto waiter = std::make_shared<Waiter>(executor_, until);
        waiting_.push_back(waiter);
        const auto [woken] = co_await waiter->wake.async_wait(asio::as_tuple(asio::use_awaitable));
        if (waiter->admitted)
            co_return Pass(this);
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), waiter));
        if (woken)
            throw boost::system::system_error(asio::error::operation_aborted);
        co_return std::nullopt;
    }

private:
    struct Waiter {
        Waiter(const asio::any_io_executor& executor, asio::steady_timer::time_point until)
            : wake(executor, until) {}
        asio::steady_timer wake; // cancelled to let the waiter through; expires when it gives up
        bool admitted = false;
    };

    // Hands the gate straight to the first in line, so nobody arriving meanwhile overtakes it.
    void leave() {
        if (waiting_.empty()) {
            busy_ = false;
            return;
        }
        const std::shared_ptr<Waiter> next = std::move(waiting_.front());
        waiting_.pop_front();
        next->admitted = true;
        next->wake.cancel();
    }

    asio::any_io_executor executor_;
    bool busy_ = false;
    std::deque<std::shared_ptr<Waiter>> waiting_;
};

} // namespace corvane
