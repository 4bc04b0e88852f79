/*
 * Checks that a ContinuousTimer wait lasts at least as long as asked and that cancelling the task
 * ends it early. Each test spawns waitOnce, runs the context and then reads the Outcome the
 * coroutine filled in, which must outlive the task.
 */
#include "platform/async/CancellableTask.hpp"
#include "platform/async/ContinuousTimer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

namespace corvane::continuousTimerTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Outcome {
    bool ended = false;
    bool aborted = false;
    Clock::duration took{};
};

asio::awaitable<void> waitOnce(std::chrono::nanoseconds wait, Outcome& outcome) {
    platform::ContinuousTimer timer(co_await asio::this_coro::executor);
    const auto start = Clock::now();
    try {
        co_await timer.wait(wait);
    } catch (const boost::system::system_error& error) {
        // Any other error leaves this false, so only a cancelled wait counts as aborted.
        outcome.aborted = error.code() == asio::error::operation_aborted;
    }
    outcome.took = Clock::now() - start;
    outcome.ended = true;
}

TEST(ContinuousTimer, AWaitEndsWhenDueAndNoneIsNoWait) {
    for (const std::chrono::nanoseconds wait :
         {std::chrono::nanoseconds(30ms), std::chrono::nanoseconds(0)}) {
        SCOPED_TRACE(wait.count());
        asio::io_context io;
        Outcome outcome;
        const auto task = CancellableTask::spawn(io.get_executor(), waitOnce(wait, outcome));
        // Returns as soon as the work runs out, so five seconds is a ceiling and not the usual
        // duration.
        io.run_for(5s);
        EXPECT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.aborted);
        EXPECT_GE(outcome.took, wait);
        EXPECT_LT(outcome.took, wait + 2s);
    }
}

TEST(ContinuousTimer, CancellingTheWaiterEndsTheWait) {
    asio::io_context io;
    Outcome outcome;
    const auto task = CancellableTask::spawn(io.get_executor(), waitOnce(1h, outcome));
    // Lets the coroutine start and reach its wait, so the cancellation meets a wait in progress.
    io.poll();
    task.cancel();
    io.run_for(5s);
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.aborted);
}

} // namespace
} // namespace corvane::continuousTimerTests
