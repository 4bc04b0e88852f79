#include "platform/async/CancellableTask.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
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
    EXPECT_TRUE(task.finished());

    // Joining an ended task, or a handle that names none, returns at once.
    bool joined = false;
    asio::co_spawn(
        io,
        [](CancellableTask ended, bool& done) -> asio::awaitable<void> {
            co_await ended.join();
            co_await CancellableTask().join();
            done = true;
        }(task, joined),
        asio::detached);
    io.restart();
    io.poll();
    EXPECT_TRUE(joined);
}

// What a stopping owner saw: whether the task's coroutine had ended when its join returned.
struct JoinRecord {
    bool ended = false;
    bool joined = false;
    bool endedWhenJoined = false;
};

// Cancels the task and awaits its end, as an owner's stop does.
asio::awaitable<void> stopAndJoin(CancellableTask task, JoinRecord& record) {
    task.cancel();
    co_await task.join();
    record.joined = true;
    record.endedWhenJoined = record.ended;
}

// Waits on a timer that cancellation cuts short, then takes a few more steps on its executor
// before it ends, as a loop that finishes its turn does.
asio::awaitable<void> cancellableWaitThenSteps(JoinRecord& record) {
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    for (int step = 0; step < 3; ++step)
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    record.ended = true;
}

// Waits for a wake that cancellation does not cut short, as a task inside a step it finishes.
asio::awaitable<void> uncancellableWait(WaitQueue& wake, JoinRecord& record) {
    co_await wake.wait();
    record.ended = true;
}

TEST(CancellableTask, JoinReturnsOnlyOnceTheCoroutineHasEnded) {
    asio::io_context io;
    JoinRecord record;
    CancellableTask task = CancellableTask::spawn(io.get_executor(), cancellableWaitThenSteps(record));
    io.poll();
    asio::co_spawn(io, stopAndJoin(task, record), asio::detached);
    // The owner lets go of its handle while it waits.
    task = CancellableTask();
    io.run_for(1s);
    EXPECT_TRUE(record.joined);
    EXPECT_TRUE(record.endedWhenJoined);
}

TEST(CancellableTask, JoinWaitsForAStepThatCancellationDoesNotEnd) {
    asio::io_context io;
    WaitQueue wake;
    JoinRecord record;
    const CancellableTask task = CancellableTask::spawn(io.get_executor(), uncancellableWait(wake, record));
    io.poll();
    asio::co_spawn(io, stopAndJoin(task, record), asio::detached);
    io.poll();
    EXPECT_FALSE(record.joined); // the coroutine still waits
    EXPECT_FALSE(task.finished());

    wake.wakeAll();
    io.poll();
    EXPECT_TRUE(record.joined);
    EXPECT_TRUE(record.endedWhenJoined);
    EXPECT_TRUE(task.finished());
}

} // namespace
} // namespace corvane::cancellableTaskTests
