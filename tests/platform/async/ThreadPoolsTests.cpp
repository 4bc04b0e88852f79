#include "platform/async/RunBlocking.hpp"
#include "platform/async/ThreadPools.hpp"

#include <array>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::threadPoolsTests {
namespace {

using platform::ThreadPools;

// Work passed back and forth between two pools while they are joined: each step queues the next
// on the other pool, so each pool runs out of work between its steps. The chain is long enough
// that the join begins while it runs; joined one after the other, the pools would drop the step
// queued on the one that ended first.
TEST(ThreadPools, TheJoinRunsWorkThatOnePoolQueuesOnAnotherAfterItRanOutOfWork) {
    ThreadPools pools;
    const std::array<asio::any_io_executor, 2> sides{pools.add(2), pools.add(1)};
    constexpr int total = 20000;
    std::atomic<int> steps = 0;
    std::function<void(std::size_t)> step = [&](std::size_t side) {
        if (++steps < total)
            asio::post(sides[1 - side], [&step, side] { step(1 - side); });
    };
    asio::post(sides[0], [&step] { step(0); });
    pools.join();
    EXPECT_EQ(steps, total);
}

// An engine's strand on one pool awaits blocking calls on the other, one after another, as the
// program ends: every call and its result run, and the join ends with the last of them.
TEST(ThreadPools, TheJoinEndsAfterAChainOfBlockingCallsAcrossThePools) {
    ThreadPools pools;
    const asio::any_io_executor blocking = pools.add(4);
    const auto engine = asio::make_strand(pools.add(1));
    std::atomic<int> calls = 0;
    asio::co_spawn(
        engine,
        [&]() -> asio::awaitable<void> {
            for (int call = 0; call < 200; ++call)
                co_await runBlocking(blocking, [&] { ++calls; });
        },
        asio::detached);
    pools.join();
    EXPECT_EQ(calls, 200);
}

} // namespace
} // namespace corvane::threadPoolsTests
