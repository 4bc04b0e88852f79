#pragma once

// Runs an operation on another executor (a thread pool) for a test's own thread, which waits for
// it or looks in on it later.

#include "tests/support/Patience.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

namespace corvane::testing {

namespace asio = boost::asio;

// Starts the operation; the future gives its result or its exception.
template <class T>
std::future<T> launch(const asio::any_io_executor& executor, asio::awaitable<T> operation) {
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    asio::co_spawn(executor, std::move(operation), [promise](std::exception_ptr error, T value) {
        if (error) {
            promise->set_exception(error);
        } else {
            promise->set_value(std::move(value));
        }
    });
    return result;
}

inline std::future<void> launch(const asio::any_io_executor& executor, asio::awaitable<void> operation) {
    auto promise = std::make_shared<std::promise<void>>();
    auto result = promise->get_future();
    asio::co_spawn(executor, std::move(operation), [promise](std::exception_ptr error) {
        if (error) {
            promise->set_exception(error);
        } else {
            promise->set_value();
        }
    });
    return result;
}

// Runs the operation and waits for its result; throws when it has not finished within `limit`.
template <class T>
T blockOn(const asio::any_io_executor& executor, asio::awaitable<T> operation,
          std::chrono::milliseconds limit = hangLimit()) {
    auto result = launch(executor, std::move(operation));
    if (result.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("the operation did not finish");
    return result.get();
}

// Runs the operation on a loop of the calling thread's own until it and everything it started
// have ended, and gives its result or rethrows its exception.
template <class T>
T runAlone(asio::awaitable<T> operation) {
    asio::io_context io;
    std::future<T> result = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return result.get();
}

} // namespace corvane::testing
