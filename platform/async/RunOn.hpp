#pragma once

// Awaits work that runs on another executor (a strand, or another executor that runs one thing at
// a time) and resumes the caller on its own executor with the result or the exception. A
// cancellation of the caller reaches the work, on the work's executor.
//
// Asio's own co_spawn(executor, work, use_awaitable) forwards a cancellation by posting to the
// work's executor a pointer into the caller's cancellation slot, which the caller frees as soon as
// the work has completed on the caller's executor: a cancellation that crosses the completion
// touches freed memory. Here the signal that reaches the work is shared by both sides and is only
// used on a strand that the work runs on. It lives until every step that an emit to it queued
// there has run: the spawn of the work passes an emit on in one more queued step of its own, which
// would otherwise find the signal freed when the work and its caller had ended meanwhile.
//
// On an executor that runs many things at once (a thread pool), a cancellation emitted beside a
// step of the work would race with it, and one emitted while work that never suspends (a blocking
// call) runs would make Asio's spawn throw from outside the work, after it ends, where nothing
// catches it and the program terminates: so the work runs on a strand there too.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace runon_detail {

template <class Work>
struct Result {
    using type = typename std::invoke_result_t<Work>::value_type; // a callable making an awaitable
};

template <class T, class Executor>
struct Result<asio::awaitable<T, Executor>> {
    using type = T;
};

// Leaves the caller's slot empty again however the await ends.
class SlotRelease {
public:
    explicit SlotRelease(asio::cancellation_slot slot)
        : slot_(slot) {}
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;
    ~SlotRelease() {
        if (slot_.is_connected())
            slot_.clear();
    }

private:
    asio::cancellation_slot slot_;
};

template <class Executor>
struct IsStrand : std::false_type {};

template <class Inner>
struct IsStrand<asio::strand<Inner>> : std::true_type {};

// An executor over `executor` that runs one step at a time: the strand itself, or a new one.
template <class Executor>
auto serialOver(Executor executor) {
    if constexpr (IsStrand<Executor>::value)
        return executor;
    else
        return asio::make_strand(std::move(executor));
}

// Runs `work` on the executor this coroutine runs on, with the cancellation that `forwarded`
// emits there.
template <class T, class Work>
asio::awaitable<T> withForwardedCancellation(std::shared_ptr<asio::cancellation_signal> forwarded,
                                             Work work) {
    co_return co_await asio::co_spawn(co_await asio::this_coro::executor, std::move(work),
                                      asio::bind_cancellation_slot(forwarded->slot(), asio::use_awaitable));
}

} // namespace runon_detail

// `work` is an asio::awaitable or a callable that makes one (a callable keeps its captures alive
// until the work ends).
template <class Executor, class Work>
auto runOn(Executor executor, Work work) -> asio::awaitable<typename runon_detail::Result<Work>::type> {
    using T = typename runon_detail::Result<Work>::type;
    // No spawn here carries a cancellation across executors.
    const auto uncancelled = [] {
        return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
    };
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot caller = state.slot();
    // A caller that cannot be cancelled has nothing to forward: the work runs as it is.
    if (!caller.is_connected())
        co_return co_await asio::co_spawn(executor, std::move(work), uncancelled());

    // Otherwise the work takes the cancellation from a shared signal, between its steps on a strand.
    const auto serial = runon_detail::serialOver(std::move(executor));
    const auto forwarded = std::make_shared<asio::cancellation_signal>();
    caller.assign([forwarded, serial](asio::cancellation_type type) {
        asio::dispatch(serial, [forwarded, serial, type] {
            forwarded->emit(type);
            // The spawn of the work may pass the emit on by queueing, on this strand, a pointer
            // into the handler it keeps in `forwarded`. This step, queued after it, holds
            // `forwarded` until that has run, however soon the work and its caller end.
            asio::post(serial, [forwarded] {});
        });
    });
    const runon_detail::SlotRelease release(caller);
    co_return co_await asio::co_spawn(
        serial, runon_detail::withForwardedCancellation<T>(forwarded, std::move(work)), uncancelled());
}

} // namespace corvane
