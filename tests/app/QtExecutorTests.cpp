#include "app/qt/QtExecutor.hpp"

#include <QCoreApplication>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::ui::qtExecutorTests {
namespace {

TEST(QtExecutor, RunsPostedWorkInOrderOnTheEventLoopThread) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    QtEventLoopContext context;
    const asio::any_io_executor main = context.executor();
    asio::thread_pool pool(2);

    std::vector<int> order;
    const auto mainThread = std::this_thread::get_id();
    bool resumedOnMain = false;
    asio::co_spawn(
        main,
        [&]() -> asio::awaitable<void> {
            order.push_back(1);
            co_await asio::post(pool, asio::use_awaitable); // hop to the pool ...
            co_await asio::post(main, asio::use_awaitable); // ... and back to the event loop
            resumedOnMain = std::this_thread::get_id() == mainThread;
            order.push_back(3);
            QCoreApplication::quit();
        },
        asio::detached);
    asio::post(main, [&] { order.push_back(2); });
    application.exec();

    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(order, (std::vector{1, 2, 3}));
    pool.join();
}

// Posts `depth` more tasks from its destructor, one inside the other, and counts destructions.
struct PostingOnDestruction {
    asio::any_io_executor main;
    std::shared_ptr<int> destroyed;
    int depth = 0;
    PostingOnDestruction(asio::any_io_executor executor, std::shared_ptr<int> count, int remaining)
        : main(std::move(executor))
        , destroyed(std::move(count))
        , depth(remaining) {}
    PostingOnDestruction(PostingOnDestruction&& other) noexcept = default;
    ~PostingOnDestruction() {
        if (!destroyed || depth < 0)
            return;
        ++*destroyed;
        if (depth > 0)
            asio::post(main, PostingOnDestruction(main, destroyed, depth - 1));
        depth = -1;
    }
    void operator()() {}
};

TEST(QtExecutor, WorkThatNeverRanIsDestroyedWithTheContext) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    auto destroyed = std::make_shared<int>(0);
    {
        QtEventLoopContext context;
        asio::post(context.executor(), PostingOnDestruction(context.executor(), destroyed, 2));
    }
    // The queued task and the two its destruction posted are gone with the context.
    EXPECT_EQ(*destroyed, 3);
}

} // namespace
} // namespace corvane::ui::qtExecutorTests
