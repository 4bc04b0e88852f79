#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::platform {

// The program's thread pools, which run until its end and end together. At the end, work on one
// pool can still queue work on another: a blocking call's result goes back to the engine that
// awaited it, whose next step may call again. Work queued on a pool whose threads have ended would
// never run, and neither would whatever awaits it, so joining the pools one after the other could
// leave the second waiting for ever. join() instead waits until every pool has run out of work at
// one time.
class ThreadPools {
public:
    ThreadPools();
    ThreadPools(const ThreadPools&) = delete;
    ThreadPools& operator=(const ThreadPools&) = delete;
    // Joins the pools, if join() has not, and ends them in the reverse order of their making.
    ~ThreadPools();

    // Starts a pool of `threads` threads (one or more) and gives its executor.
    boost::asio::any_io_executor add(std::size_t threads);

    // Lets the pools end once none of them has work left, and waits for that. A pool that runs out
    // of work first waits for the others; whenever a step runs on another pool meanwhile, which
    // may have queued work on it, it runs again. No pool is added afterwards.
    void join();

private:
    struct Pool;

    // One thread of the pool: runs its steps, and once the pool has run out of work, waits as
    // join() says.
    void serve(Pool& pool);
    // Whether every pool has run out of work with no step run anywhere since (under mutex_).
    bool allOutOfWork() const;

    std::vector<std::unique_ptr<Pool>> pools_;
    std::vector<std::thread> threads_;
    // The steps run so far, on every pool.
    std::atomic<std::uint64_t> steps_{0};
    // The threads that wait because their pool ran out of work; a step that ends while one waits
    // wakes it.
    std::atomic<std::size_t> waiting_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool joined_ = false;
};

} // namespace corvane::platform
