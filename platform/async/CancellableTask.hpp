#pragma once

// A coroutine started on an executor that its owner can cancel later, and whose end its owner can
// await. Cancelling emits terminal cancellation into the coroutine: a timer or another cancellable
// wait it is in ends with operation_aborted, and code that checks its cancellation state sees it.
// cancel() does not wait; join() does, so that an owner that stops its task knows the coroutine
// touches nothing of its own afterwards. Use a task from the executor it runs on only.

#include "platform/async/WaitQueue.hpp"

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
        // The state lives until the coroutine has ended, even when the task is dropped first. The
        // completion runs on the spawning executor, where join() waits too.
        auto state = std::make_shared<State>();
        asio::co_spawn(
            executor, std::move(coroutine),
            asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr, auto&&...) {
                state->ended = true;
                state->endWaiters.wakeAll();
            }));
        return CancellableTask(std::move(state));
    }

    // Whether this handle names a task (which may have ended meanwhile).
    explicit operator bool() const { return state_ != nullptr; }

    // Whether the coroutine has ended; true for a handle that names no task.
    bool finished() const { return !state_ || state_->ended; }

    void cancel() const {
        if (state_)
            state_->signal.emit(asio::cancellation_type::terminal);
    }

    // Waits until the coroutine has ended, and continues on the caller's executor. It does not
    // cancel: a coroutine that is not cancelled, or that finishes the step it is in first, is waited
    // for to its end. Returns at once for an ended task or a handle that names none. The wait holds
    // the task's state, so the handle may be reset or replaced meanwhile. The task's own coroutine
    // never joins it: it would wait for itself.
    asio::awaitable<void> join() const { return joinState(state_); }

private:
    struct State {
        asio::cancellation_signal signal;
        bool ended = false;
        WaitQueue endWaiters;
    };

    explicit CancellableTask(std::shared_ptr<State> state)
        : state_(std::move(state)) {}

    static asio::awaitable<void> joinState(std::shared_ptr<State> state) {
        if (state && !state->ended)
            co_await state->endWaiters.wait();
    }

    std::shared_ptr<State> state_;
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
