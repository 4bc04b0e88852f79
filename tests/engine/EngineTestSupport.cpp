/*
 * Runs coroutines on the test's own thread: run() spawns an operation, drains the loop and
 * rethrows what it threw, so one that still waits for time or outside work fails the test.
 * FakeResponder parks each approve() until the test answers it.
 */
#include "tests/engine/EngineTestSupport.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::testing {

std::shared_ptr<Spawned<bool>> spawn(asio::io_context& io, asio::awaitable<void> operation) {
    auto spawned = std::make_shared<Spawned<bool>>();
    asio::co_spawn(io, std::move(operation), [spawned](std::exception_ptr error) {
        spawned->done = true;
        spawned->error = error;
        // A void operation has no result, so the value tells whether it succeeded: false on
        // failure, not empty.
        spawned->value = !error;
    });
    return spawned;
}

void drain(asio::io_context& io) {
    // A context that ran out of work stays stopped, and poll() would then run nothing.
    io.restart();
    io.poll();
}

void run(asio::io_context& io, asio::awaitable<void> operation) {
    const auto spawned = spawn(io, std::move(operation));
    drain(io);
    EXPECT_TRUE(spawned->done) << "the operation still waits";
    if (spawned->error)
        std::rethrow_exception(spawned->error);
}

asio::awaitable<ApprovalOutcome> FakeResponder::approve(const AgentPrompt& prompt, int attempt) {
    calls.push_back({prompt.id, attempt});
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(ApprovalOutcome)>(
        [this](auto handler) {
            // Answered later from the test, the call still continues on its own executor.
            auto executor = asio::get_associated_executor(handler);
            pending_.emplace_back([executor, handler = std::move(handler)](ApprovalOutcome outcome) mutable {
                asio::post(executor, asio::append(std::move(handler), std::move(outcome)));
            });
        },
        asio::use_awaitable);
}

void FakeResponder::answer(std::size_t index, ApprovalOutcome outcome) {
    // Calling the handler uses it up, so each call can be answered once; the spent entry stays, so
    // later indices do not shift.
    std::move(pending_.at(index))(std::move(outcome));
}

} // namespace corvane::testing
