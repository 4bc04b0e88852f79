#pragma once

// A coroutine started on an executor that its owner can cancel later. Cancelling emits terminal
// cancellation into the coroutine: a timer or another cancellable wait it is in ends with
// operation_aborted, and code that checks its cancellation state sees it. Cancellation is not
// awaited. Use a task from the executor it runs on only.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <memory>

namespace corvane {

namespace asio = boost::asio;

class CancellableTask {
public:
    CancellableTask() = default;

    // Starts the coroutine. Its result and any exception it ends with are dropped.
    template <class Executor, class T>
    static CancellableTask spawn(const Executor& executor, asio::awaitable<T> coroutine) {
        // The signal lives until the coroutine has ended, even when the task is dropped first.
        auto signal = std::make_shared<asio::cancellation_signal>();
        asio::co_spawn(
            executor, std::move(coroutine),
            asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr, auto&&...) {}));
        return CancellableTask(std::move(signal));
    }

    // Whether this handle names a task (which may have ended meanwhile).
    explicit operator bool() const { return signal_ != nullptr; }

    void cancel() const {
        if (signal_)
            signal_->emit(asio::cancellation_type::terminal);
    }

private:
    explicit CancellableTask(std::shared_ptr<asio::cancellation_signal> signal)
        : signal_(std::move(signal)) {}

    std::shared_ptr<asio::cancellation_signal> signal_;
};

// Inside a task: from here on its cancellation is only recorded, for the task to check with
// taskCancelled() between its steps. It is not passed on to the operations the task awaits, and
// no await throws because of it, so no step is broken off half way.
inline asio::awaitable<void> keepCancellationToThisTask() {
    co_await asio::this_coro::reset_cancellation_state(asio::enable_terminal_cancellation(),
                                                       asio::disable_cancellation());
    co_await asio::this_coro::throw_if_cancelled(false);
}

// Whether the task this coroutine runs in was cancelled.
inline asio::awaitable<bool> taskCancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

} // namespace corvane
