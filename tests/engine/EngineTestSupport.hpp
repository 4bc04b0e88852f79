#pragma once

// Drives actors on an io_context that only the test's own thread runs, so every step is
// deterministic: an operation is spawned, then the loop is drained (every ready handler runs, and
// nothing waits for time), then the test looks at what happened.

#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/ApprovalOutcome.hpp"
#include "engine/approval/PromptResponder.hpp"
#include "platform/async/AsyncStream.hpp"
#include "tests/support/Patience.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::testing {

namespace asio = boost::asio;

// The deadline of a hook request in the tests where it never comes near: the longest a hook may
// wait for its decision.
inline constexpr double hookDeadline = 118;

// The result of an operation once it finished.
template <class T>
struct Spawned {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
std::shared_ptr<Spawned<T>> spawn(asio::io_context& io, asio::awaitable<T> operation) {
    auto spawned = std::make_shared<Spawned<T>>();
    asio::co_spawn(io, std::move(operation), [spawned](std::exception_ptr error, T value) {
        spawned->done = true;
        spawned->error = error;
        if (!error)
            spawned->value = std::move(value);
    });
    return spawned;
}

std::shared_ptr<Spawned<bool>> spawn(asio::io_context& io, asio::awaitable<void> operation);

// Runs every handler that is ready, and those they make ready, without waiting for time.
void drain(asio::io_context& io);

// Runs an operation that finishes without waiting for anything outside the loop.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> operation) {
    const auto spawned = spawn(io, std::move(operation));
    drain(io);
    EXPECT_TRUE(spawned->done) << "the operation still waits";
    if (spawned->error)
        std::rethrow_exception(spawned->error);
    return std::move(spawned->value).value();
}

void run(asio::io_context& io, asio::awaitable<void> operation);

// Runs an operation that waits for something outside the loop too (a child process), until it
// ends; fails the test when that takes longer than `limit`.
template <class T>
T runToEnd(asio::io_context& io, asio::awaitable<T> operation,
           std::chrono::milliseconds limit = hangLimit()) {
    const auto spawned = spawn(io, std::move(operation));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!spawned->done && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(spawned->done) << "the operation did not end in time";
    if (spawned->error)
        std::rethrow_exception(spawned->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(spawned->value).value();
}

// Everything a stream delivers, read as it comes while the loop is drained.
template <class T>
struct Collected {
    std::vector<T> values;
    bool ended = false;
};

template <class T>
std::shared_ptr<Collected<T>> collect(asio::io_context& io, AsyncStream<T> stream) {
    auto collected = std::make_shared<Collected<T>>();
    asio::co_spawn(
        io,
        [collected, stream = std::move(stream)]() mutable -> asio::awaitable<void> {
            while (auto value = co_await stream.next())
                collected->values.push_back(std::move(*value));
            collected->ended = true;
        },
        asio::detached);
    return collected;
}

// A responder whose answers the test gives: every approve waits until answer() releases it.
class FakeResponder final : public PromptResponder {
public:
    struct Call {
        PromptID prompt;
        int attempt = 0;
    };

    asio::awaitable<ApprovalOutcome> approve(const AgentPrompt& prompt, int attempt) override;

    // Finishes the `index`-th call (counted from 0 over all calls) with the outcome.
    void answer(std::size_t index, ApprovalOutcome outcome);

    std::vector<Call> calls;

private:
    std::vector<asio::any_completion_handler<void(ApprovalOutcome)>> pending_;
};

} // namespace corvane::testing
