#pragma once

// Awaits a blocking call (a file read or write, a database, a program) that runs on another
// executor: the thread pool, or a strand over it when such calls must keep their order and share
// state. The caller resumes on its own executor with the call's result or exception, and its
// executor (an actor's strand) is free while the call blocks.

#include "platform/async/RunOn.hpp"

#include <boost/asio/awaitable.hpp>
#include <type_traits>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

template <class Executor, class Call>
auto runBlocking(Executor executor, Call call) -> asio::awaitable<std::invoke_result_t<Call&>> {
    using T = std::invoke_result_t<Call&>;
    return runOn(std::move(executor),
                 [call = std::move(call)]() mutable -> asio::awaitable<T> { co_return call(); });
}

} // namespace corvane
