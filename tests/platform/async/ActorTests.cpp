/*
 * Checks that operations of an Actor never run steps in parallel and that their exceptions return
 * to the awaiting side. Counter sends its work through onStrand while the tests call it from a
 * thread pool or from a separate io_context.
 */
#include "platform/async/Actor.hpp"

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace corvane::actorTests {
namespace {

// A counter whose increments would race without the strand.
class Counter : public Actor {
public:
    explicit Counter(const asio::any_io_executor& executor)
        : Actor(executor) {}

    asio::awaitable<int> increment() {
        return onStrand([this]() -> asio::awaitable<int> {
            const int before = value_;
            co_await asio::post(strand(), asio::use_awaitable); // let others in between read and write
            // There is no suspension between here and the decrement, so the count can exceed 1
            // only if another thread is in the same stretch.
            inside_.fetch_add(1);
            const bool alone = inside_.load() == 1;
            inside_.fetch_sub(1);
            if (!alone)
                throw std::logic_error("two operations ran at once");
            // Operations may interleave at the post: two can both read 0 and both write 1. The
            // test therefore checks for overlap, not for a total of 200.
            value_ = before + 1;
            co_return value_;
        });
    }

    asio::awaitable<int> failing() {
        return onStrand([]() -> asio::awaitable<int> {
            throw std::runtime_error("refused");
            // Never reached, but it makes the lambda a coroutine, so the throw happens when it is
            // awaited rather than when it is called.
            co_return 0;
        });
    }

private:
    int value_ = 0;
    std::atomic<int> inside_{0};
};

TEST(Actor, StepsOfOperationsNeverRunAtTheSameTime) {
    asio::thread_pool pool(4);
    Counter counter(pool.get_executor());
    std::vector<std::future<int>> results;
    for (int i = 0; i < 200; ++i) {
        results.push_back(asio::co_spawn(pool, counter.increment(), asio::use_future));
    }
    // An operation that found another one inside the actor throws, and get() rethrows it.
    for (auto& result : results)
        EXPECT_NO_THROW(result.get());
    pool.join();
}

TEST(Actor, ErrorsReachTheCallerOnItsOwnExecutor) {
    asio::thread_pool pool(2);
    asio::io_context main;
    Counter counter(pool.get_executor());
    bool caught = false;
    asio::co_spawn(
        main,
        [&]() -> asio::awaitable<void> {
            try {
                co_await counter.failing();
            } catch (const std::runtime_error&) {
                // True only if the handler runs inside main.run() and not on a pool thread.
                caught = main.get_executor().running_in_this_thread();
            }
        },
        asio::detached);
    main.run();
    EXPECT_TRUE(caught);
    pool.join();
}

} // namespace
} // namespace corvane::actorTests
