/*
 * Both overloads spawn the operation on `io`, run that context until it has no work left, and hand
 * back the value or rethrow the coroutine's exception.
 */
#pragma once

// Runs one coroutine to its end on the calling thread, for benchmarks that drive an actor.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace corvane::bench {

template <class T>
T await(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error, T value) {
        failure = error;
        result = std::move(value);
    });
    // An earlier `run` that ran out of work leaves the context stopped; without this, a second
    // call would return before its coroutine ran.
    io.restart();
    io.run();
    // Checked before the result, which after an exception holds only a default-constructed value.
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void await(boost::asio::io_context& io, boost::asio::awaitable<void> operation) {
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error) { failure = error; });
    io.restart();
    io.run();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane::bench
