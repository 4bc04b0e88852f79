#include "platform/async/RunBlocking.hpp"
#include "platform/async/ThreadPools.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <future>
#include <gtest/gtest.h>

namespace corvane::threadPoolsTests {
namespace {

using platform::ThreadPools;

// Work passed back and forth between two pools while they are joined: each step queues the next
// on the other pool, the first only once the join has begun. Joined one after the other, the
// pools would drop the steps queued on the one that ended first.
TEST(ThreadPools, TheJoinRunsWorkThatOnePoolQueuesOnAnotherAfterItRanOutOfWork) {
    ThreadPools pools;
    const asio::any_io_executor first = pools.add(2);
    const asio::any_io_executor second = pools.add(1);
    std::promise<void> joining;
    std::shared_future<void> joiningSeen = joining.get_future().share();
    std::atomic<int> steps = 0;
    asio::post(first, [&] {
        joiningSeen.wait();
        asio::post(second, [&] {
            ++steps;
            asio::post(first, [&] {
                ++steps;
                asio::post(second, [&] { ++steps; });
            });
        });
    });
    joining.set_value();
    pools.join();
    EXPECT_EQ(steps, 3);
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
