#include "app/qt/QtExecutor.hpp"
#include "platform/async/RunOn.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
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

// Counts the queued calls that the event loop delivers, to any object.
struct QueuedCallCounter : QObject {
    int calls = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

TEST(QtExecutor, WorkPostedBeforeTheLoopTurnsRunsInOneEventInOrder) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    QtEventLoopContext context;
    QueuedCallCounter counter;
    application.installEventFilter(&counter);
    asio::thread_pool pool(1);

    // A burst of completions from another thread, then one from the loop's own thread.
    std::vector<int> order;
    for (int task = 0; task < 50; ++task)
        asio::post(pool, [&, task] { asio::post(context.executor(), [&, task] { order.push_back(task); }); });
    pool.join();
    asio::post(context.executor(), [&] {
        order.push_back(50);
        // Work posted while the batch runs waits for the next turn.
        asio::post(context.executor(), [&] { order.push_back(51); });
    });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.calls, 1);
    ASSERT_EQ(order.size(), 51U);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counter.calls, 2);
    ASSERT_EQ(order.size(), 52U);
    for (int task = 0; task < 52; ++task)
        EXPECT_EQ(order[task], task);
    application.removeEventFilter(&counter);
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

// Work still queued when the context goes may hold an I/O object of the context itself (a
// coroutine waiting on a timer of the main thread, say): it is destroyed while the services that
// object belongs to still exist (the sanitizer build reports the other order).
TEST(QtExecutor, QueuedWorkHoldingAnObjectOfTheContextsServicesIsDestroyedBeforeThem) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    auto destroyed = std::make_shared<int>(0);
    {
        QtEventLoopContext context;
        auto descriptor = std::make_shared<asio::posix::stream_descriptor>(context.executor(), ends[0]);
        asio::post(context.executor(),
                   [descriptor, count = PostingOnDestruction(context.executor(), destroyed, 0)] {});
    }
    EXPECT_EQ(*destroyed, 1);
}

TEST(QtExecutor, DispatchRunsAtOnceOnTheEventLoopThreadAndIsPostedFromAnyOther) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    QtEventLoopContext context;
    const asio::any_io_executor main = context.executor();
    asio::thread_pool pool(1);

    std::vector<std::string> order;
    asio::post(main, [&] {
        asio::dispatch(main, [&] { order.push_back("dispatched on the loop"); });
        asio::post(main, [&] { order.push_back("posted on the loop"); });
        order.push_back("after both");
        asio::post(pool, [&] {
            // From another thread a dispatch is queued behind what is already waiting.
            asio::dispatch(main, [&] {
                order.push_back("dispatched from the pool");
                QCoreApplication::quit();
            });
        });
    });
    application.exec();
    pool.join();

    EXPECT_EQ(order, (std::vector<std::string>{"dispatched on the loop", "after both", "posted on the loop",
                                               "dispatched from the pool"}));
}

// A hook request withdrawn while its decision waits on the main thread cancels work that runs on
// the event loop, from a coroutine on the pool. The cancellation reaches the work as the work may
// be completing; the spawned work's cancellation handler must not be left queued behind its
// completion, where it would run after the caller has freed it (the sanitizer build reports it).
// Each round shifts the work's completion against the cancellation by one event-loop turn.
TEST(QtExecutor, ACancellationCrossingTheCompletionOfWorkOnTheLoopIsHarmless) {
    using namespace asio::experimental::awaitable_operators;
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    QtEventLoopContext context;
    const asio::any_io_executor main = context.executor();
    asio::thread_pool pool(2);
    const auto caller = asio::make_strand(pool.get_executor());
    const auto turns = [](asio::any_io_executor executor, int count) -> asio::awaitable<void> {
        for (int turn = 0; turn < count; ++turn)
            co_await asio::post(executor, asio::use_awaitable);
    };

    for (int round = 0; round < 400; ++round) {
        const int workTurns = round % 4;
        const int callerTurns = round / 4 % 4;
        auto raced = asio::co_spawn(
            caller,
            [&]() -> asio::awaitable<void> {
                try {
                    co_await (runOn(main, turns(main, workTurns)) || turns(caller, callerTurns));
                } catch (const boost::system::system_error&) {
                    // The work was broken off by the cancellation.
                }
                asio::post(main, [] { QCoreApplication::quit(); });
            },
            asio::use_future);
        application.exec();
        raced.get();
        // Whatever the cancellation queued on the loop runs before the next round.
        QCoreApplication::processEvents();
    }
    pool.join();
}

} // namespace
} // namespace corvane::ui::qtExecutorTests
