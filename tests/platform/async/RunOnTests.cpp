#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "tests/support/Patience.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace corvane::runOnTests {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

using Strand = asio::strand<asio::thread_pool::executor_type>;

// A caller's executor that runs on a thread of its own, until it goes.
class CallerThread {
public:
    CallerThread()
        : thread_([this] { context.run(); }) {}
    CallerThread(const CallerThread&) = delete;
    CallerThread& operator=(const CallerThread&) = delete;
    ~CallerThread() {
        running_.reset();
        thread_.join();
    }

    asio::io_context context;

private:
    asio::executor_work_guard<asio::io_context::executor_type> running_ = asio::make_work_guard(context);
    std::thread thread_;
};

TEST(RunOn, TheWorkRunsOnItsExecutorAndTheCallerResumesOnItsOwn) {
    asio::thread_pool pool(2);
    const Strand strand = asio::make_strand(pool.get_executor());
    asio::io_context caller;
    const std::thread::id callerThread = std::this_thread::get_id(); // the thread that runs `caller`
    auto checked = asio::co_spawn(
        caller,
        [&]() -> asio::awaitable<int> {
            const int value = co_await runOn(strand, [&]() -> asio::awaitable<int> {
                EXPECT_TRUE(strand.running_in_this_thread());
                co_return 42;
            });
            EXPECT_EQ(std::this_thread::get_id(), callerThread);
            co_return value;
        },
        asio::use_future);
    caller.run();
    EXPECT_EQ(checked.get(), 42);
}

TEST(RunOn, AnExceptionOfTheWorkReachesTheCaller) {
    asio::thread_pool pool(1);
    asio::io_context caller;
    auto failed = asio::co_spawn(caller,
                                 runOn(asio::make_strand(pool.get_executor()),
                                       []() -> asio::awaitable<void> {
                                           throw std::runtime_error("refused");
                                           co_return;
                                       }),
                                 asio::use_future);
    caller.run();
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(RunOn, ACancelledCallerCancelsTheWorkItAwaits) {
    asio::thread_pool pool(2);
    const Strand strand = asio::make_strand(pool.get_executor());
    asio::io_context caller;
    asio::steady_timer soon(caller, 10ms);
    auto raced = asio::co_spawn(caller,
                                runOn(strand,
                                      [strand]() -> asio::awaitable<bool> {
                                          asio::steady_timer never(strand, 1h);
                                          co_await never.async_wait(asio::use_awaitable);
                                          co_return true;
                                      }) ||
                                    soon.async_wait(asio::use_awaitable),
                                asio::use_future);
    caller.run();
    EXPECT_EQ(raced.get().index(), 1u);
}

// A cancellation that arrives as the work completes must not touch what the caller has freed
// (the sanitizer build reports it if it does). Each round races the two on different threads:
// the work on one strand, the caller and its timer on another.
TEST(RunOn, ACancellationCrossingTheCompletionIsHarmless) {
    asio::thread_pool pool(2);
    const Strand strand = asio::make_strand(pool.get_executor());
    asio::thread_pool callers(2);
    const Strand caller = asio::make_strand(callers.get_executor());
    for (int round = 0; round < 500; ++round) {
        auto raced = asio::co_spawn(
            caller,
            [&]() -> asio::awaitable<void> {
                asio::steady_timer now(caller, std::chrono::steady_clock::now());
                co_await (runOn(strand, []() -> asio::awaitable<int> { co_return 1; }) ||
                          now.async_wait(asio::use_awaitable));
            },
            asio::use_future);
        raced.get();
    }
    pool.join();
    callers.join();
}

// Work on a thread pool that never suspends, as a blocking call does, while its caller is
// cancelled. The cancellation must not reach the work beside its step (a race on the pool), nor be
// found by Asio's spawn after the work has ended, where it would throw outside any handler and end
// the program. Each round gives a cancellation that crosses over time to show up in the work.
TEST(RunOn, ACallerCancelledWhileBlockingWorkRunsOnAPoolGetsTheWorksResult) {
    asio::thread_pool pool(2);
    CallerThread callerThread;
    asio::io_context& caller = callerThread.context;
    for (int round = 0; round < 20; ++round) {
        std::promise<void> started;
        std::promise<void> emitted;
        std::shared_future<void> emittedSeen = emitted.get_future().share();
        bool cancelledBesideTheStep = false;
        asio::cancellation_signal cancel;
        auto result = asio::co_spawn(caller,
                                     runOn(pool.get_executor(),
                                           [&]() -> asio::awaitable<int> {
                                               const asio::cancellation_state state =
                                                   co_await asio::this_coro::cancellation_state;
                                               started.set_value();
                                               emittedSeen.wait();
                                               const auto giveUp = std::chrono::steady_clock::now() + 5ms;
                                               while (state.cancelled() == asio::cancellation_type::none &&
                                                      std::chrono::steady_clock::now() < giveUp)
                                                   std::this_thread::yield();
                                               cancelledBesideTheStep =
                                                   state.cancelled() != asio::cancellation_type::none;
                                               co_return 7;
                                           }),
                                     asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        started.get_future().wait();
        asio::post(caller, [&] {
            cancel.emit(asio::cancellation_type::terminal);
            emitted.set_value();
        });
        EXPECT_EQ(result.get(), 7);
        EXPECT_FALSE(cancelledBesideTheStep);
    }
    pool.join();
}

// Blocking calls on a pool, each cancelled as it returns. On a pool the cancellation reaches the
// work by way of handlers queued on the work's strand; the last of them runs after the call has
// returned and may find the caller gone, so what it reaches must still be alive then (the
// sanitizer build reports it if it is not). The cancellation is emitted from the caller's own
// thread while the call ends on a thread of the pool.
TEST(RunBlocking, CallsCancelledAsTheyReturnLeaveNothingFreedBehindThem) {
    asio::thread_pool pool(2);
    CallerThread callerThread;
    asio::io_context& caller = callerThread.context;
    for (int round = 0; round < 2000; ++round) {
        asio::cancellation_signal cancel;
        auto result = asio::co_spawn(
            caller,
            runBlocking(pool.get_executor(),
                        [&] {
                            asio::post(caller, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
                            return round;
                        }),
            asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        EXPECT_EQ(result.get(), round);
        // The signal is the caller's: it goes only once the caller's thread is done with it.
        std::promise<void> settled;
        asio::post(caller, [&settled] { settled.set_value(); });
        settled.get_future().wait();
    }
    pool.join();
}

// A strand over a pool awaits a blocking call on that same pool. Were the call run inline on the
// strand's thread, the strand would be held for the whole call: here the call waits for a step
// of the strand, which would then never come.
TEST(RunBlocking, TheCallersStrandRunsOtherStepsWhileTheCallBlocks) {
    asio::thread_pool pool(2);
    const Strand strand = asio::make_strand(pool.get_executor());
    auto done = asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<bool> {
            co_return co_await runBlocking(pool.get_executor(), [&] {
                const auto stepped = std::make_shared<std::promise<void>>();
                asio::post(strand, [stepped] { stepped->set_value(); });
                return stepped->get_future().wait_for(testing::hangLimit()) == std::future_status::ready;
            });
        },
        asio::use_future);
    EXPECT_TRUE(done.get());
    pool.join();
}

} // namespace
} // namespace corvane::runOnTests
