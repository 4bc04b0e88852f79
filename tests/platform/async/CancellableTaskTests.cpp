#include "platform/async/CancellableTask.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace corvane::cancellableTaskTests {
namespace {

using namespace std::chrono_literals;

// Waits on a timer, then reports whether the wait was cut short and whether the task saw its
// cancellation.
asio::awaitable<void> waitFor(std::chrono::milliseconds wait, bool keepToTask, bool& waitAborted,
                              bool& sawCancellation, bool& ended) {
    if (keepToTask)
        co_await keepCancellationToThisTask();
    else
        co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    boost::system::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    waitAborted = error == asio::error::operation_aborted;
    sawCancellation = co_await taskCancelled();
    ended = true;
}

TEST(CancellableTask, CancellingEndsTheWaitTheTaskIsIn) {
    asio::io_context io;
    bool aborted = false, cancelled = false, ended = false;
    const auto task =
        CancellableTask::spawn(io.get_executor(), waitFor(1h, false, aborted, cancelled, ended));
    io.poll();
    task.cancel();
    io.run_for(1s);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(cancelled);
}

TEST(CancellableTask, ATaskKeepingItsCancellationFinishesItsStepAndIsToldOfIt) {
    asio::io_context io;
    bool aborted = false, cancelled = false, ended = false;
    const auto task =
        CancellableTask::spawn(io.get_executor(), waitFor(20ms, true, aborted, cancelled, ended));
    io.poll();
    task.cancel();
    io.run_for(1s);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(aborted); // the wait went on to its end
    EXPECT_TRUE(cancelled);
}

TEST(CancellableTask, CancellingAFinishedTaskDoesNothing) {
    asio::io_context io;
    int runs = 0;
    const auto task = CancellableTask::spawn(io.get_executor(), [](int& count) -> asio::awaitable<void> {
        ++count;
        co_return;
    }(runs));
    io.poll();
    task.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(CancellableTask());
    EXPECT_TRUE(task);
}

} // namespace
} // namespace corvane::cancellableTaskTests
