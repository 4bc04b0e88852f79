#pragma once

// Awaits a blocking call (a file read or write, a database, a program) that runs on another
// executor: the thread pool, or a strand over it when such calls must keep their order and share
// state. The caller resumes on its own executor with the call's result or exception, and its
// executor (an actor's strand) is free while the call blocks: the call is always queued, never
// run inline, even when the caller's strand runs on a thread of the call's own pool.

#include "platform/async/RunOn.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/require.hpp>
#include <type_traits>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

template <class Executor, class Call>
auto runBlocking(Executor executor, Call call) -> asio::awaitable<std::invoke_result_t<Call&>> {
    using T = std::invoke_result_t<Call&>;
    return runOn(asio::require(std::move(executor), asio::execution::blocking.never),
                 [call = std::move(call)]() mutable -> asio::awaitable<T> { co_return call(); });
}

} // namespace corvane
