#include "platform/async/ThreadPools.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cassert>
#include <optional>

namespace corvane::platform {

namespace asio = boost::asio;

struct ThreadPools::Pool {
    explicit Pool(std::size_t size)
        : threads(size)
        , context(static_cast<int>(size))
        , running(asio::make_work_guard(context)) {}

    const std::size_t threads;
    asio::io_context context;
    // Keeps the pool's threads running while it is idle, until the join.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;

    // Under the pools' mutex: the threads that wait because the pool ran out of work; the steps
    // run on every pool when it was last let run out of work (at the join, or when it was run
    // again), which a step that queues work on it once it has run out must exceed; and how often
    // the pool was run again, which wakes the threads that wait.
    std::size_t outOfWork = 0;
    std::uint64_t since = 0;
    std::uint64_t restarts = 0;
};

ThreadPools::ThreadPools() = default;

ThreadPools::~ThreadPools() {
    join();
    // Last made, first gone, as pools declared one after the other would be: what is left queued
    // on a later pool (a step queued as the program's objects went) may hold strands of an
    // earlier one.
    while (!pools_.empty())
        pools_.pop_back();
}

asio::any_io_executor ThreadPools::add(std::size_t threads) {
    assert(!joined_ && threads > 0);
    Pool& pool = *pools_.emplace_back(std::make_unique<Pool>(threads));
    for (std::size_t thread = 0; thread < threads; ++thread)
        threads_.emplace_back([this, &pool] { serve(pool); });
    return pool.context.get_executor();
}

void ThreadPools::join() {
    if (joined_)
        return;
    joined_ = true;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& pool : pools_) {
            pool->since = steps_.load();
            pool->running.reset();
        }
    }
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

void ThreadPools::serve(Pool& pool) {
    for (;;) {
        if (pool.context.run_one() != 0) {
            steps_.fetch_add(1);
            if (waiting_.load() != 0) {
                // Taking the mutex orders this wake after a waiter's last look at the count.
                { const std::lock_guard lock(mutex_); }
                changed_.notify_all();
            }
            continue;
        }

        // The pool has run out of work, which only happens once the join let it.
        std::unique_lock lock(mutex_);
        waiting_.fetch_add(1);
        ++pool.outOfWork;
        const std::uint64_t restarts = pool.restarts;
        for (;;) {
            if (finished_)
                break;
            if (allOutOfWork()) {
                finished_ = true;
                changed_.notify_all();
                break;
            }
            if (pool.restarts != restarts)
                break;
            if (pool.outOfWork == pool.threads && pool.since < steps_.load()) {
                // A step ran since the pool was let run out of work and may have queued work here.
                // None of the pool's threads is inside it now, so it can be run again.
                pool.since = steps_.load();
                pool.context.restart();
                pool.outOfWork = 0;
                ++pool.restarts;
                changed_.notify_all();
                break;
            }
            changed_.wait(lock);
        }
        waiting_.fetch_sub(1);
        if (finished_)
            return;
    }
}

bool ThreadPools::allOutOfWork() const {
    const std::uint64_t steps = steps_.load();
    return std::all_of(pools_.begin(), pools_.end(), [steps](const auto& pool) {
        return pool->outOfWork == pool->threads && pool->since == steps;
    });
}

} // namespace corvane::platform
