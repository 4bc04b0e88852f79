// The loop of the program's periodic works: one timer for all of them, one beat running each
// member once, no member overlapping itself or starting again sooner than a period after its
// previous run, and no timer while nobody is a member.
#include "app/runtime/PeriodicLoop.hpp"
#include "platform/async/WaitQueue.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace corvane::periodicLoopTests {
namespace {

namespace asio = boost::asio;
using testing::drain;
using testing::run;

// A clock the test moves, and a timer it fires: each sleep waits until the test calls fire(), or
// until the loop's task is cancelled.
class LoopBench {
    class BenchClock final : public LoopClock {
    public:
        explicit BenchClock(LoopBench& bench)
            : bench_(bench) {}

        double now() const override { return bench_.now; }

        asio::awaitable<void> sleep(double seconds) override {
            bench_.sleeps.push_back(seconds);
            asio::steady_timer timer(bench_.io, asio::steady_timer::time_point::max());
            bench_.timers.push_back(&timer);
            boost::system::error_code error;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
            std::erase(bench_.timers, &timer);
            // Cancelled by the loop (not fired by the test): the sleep fails, as a real one does.
            if (!bench_.fired)
                throw boost::system::system_error(error);
            bench_.fired = false;
        }

    private:
        LoopBench& bench_;
    };

public:
    LoopBench()
        : loop(PeriodicLoop::create(io.get_executor(), 5, std::make_shared<BenchClock>(*this))) {}

    // Ends the sleep under way, as its time coming would, and lets the beat run.
    void fire() {
        ASSERT_EQ(timers.size(), 1u) << "one timer for all members";
        fired = true;
        timers.front()->cancel();
        drain(io);
    }

    // A work that counts its runs and, while `hold` is set, waits until the test lets it go.
    PeriodicLoop::Work counting(int& runs) {
        return [this, &runs]() -> asio::awaitable<void> {
            ++runs;
            if (hold)
                co_await held.wait();
            now += 0.5; // each run takes half a second
        };
    }

    asio::io_context io;
    double now = 100;
    std::vector<double> sleeps;
    std::vector<asio::steady_timer*> timers;
    bool fired = false;
    bool hold = false;
    WaitQueue held;
    std::shared_ptr<PeriodicLoop> loop;
};

TEST(PeriodicLoop, OneTimerRunsEveryMemberOnEachBeatAndWaitsAPeriodAfterTheBeatEnded) {
    LoopBench bench;
    int watchdog = 0, worker = 0, cursor = 0;
    bench.hold = true;
    PeriodicLoop::Membership first = bench.loop->join(bench.counting(watchdog));
    PeriodicLoop::Membership second = bench.loop->join(bench.counting(worker));
    PeriodicLoop::Membership third = bench.loop->join(bench.counting(cursor));
    drain(bench.io);
    EXPECT_EQ(bench.sleeps, std::vector<double>{5});
    EXPECT_EQ(watchdog + worker + cursor, 0) << "nothing runs before the first beat";

    bench.fire();
    EXPECT_EQ(std::vector<int>({watchdog, worker, cursor}), std::vector<int>({1, 1, 1}))
        << "all three run on one beat, together";
    EXPECT_EQ(bench.sleeps.size(), 1u) << "the next period starts once every run of the beat has ended";
    bench.held.wakeOne();
    bench.held.wakeOne();
    drain(bench.io);
    EXPECT_EQ(bench.sleeps.size(), 1u) << "one run is still under way";
    bench.held.wakeOne();
    drain(bench.io);
    EXPECT_EQ(bench.sleeps, std::vector<double>({5, 5}));

    bench.hold = false;
    bench.fire();
    EXPECT_EQ(std::vector<int>({watchdog, worker, cursor}), std::vector<int>({2, 2, 2}));
}

TEST(PeriodicLoop, ARunAtOnceIsNotRepeatedSoonerThanAPeriodAfterItEndedNorOverlapped) {
    LoopBench bench;
    int beatOnly = 0, atOnce = 0;
    PeriodicLoop::Membership first = bench.loop->join(bench.counting(beatOnly));
    bench.now = 102; // the beat falls 3 s after the next member's first run
    PeriodicLoop::Membership second = bench.loop->join(bench.counting(atOnce), true);
    drain(bench.io);
    EXPECT_EQ(atOnce, 1) << "it ran at once";

    bench.fire();
    EXPECT_EQ(beatOnly, 1);
    EXPECT_EQ(atOnce, 1) << "ended 3 s ago: it sits this beat out";
    bench.fire();
    EXPECT_EQ(atOnce, 2) << "and takes the next one";

    // A run still under way at a beat is not started again.
    bench.hold = true;
    int slow = 0;
    PeriodicLoop::Membership third = bench.loop->join(bench.counting(slow), true);
    drain(bench.io);
    ASSERT_EQ(slow, 1);
    const auto beat = testing::spawn(bench.io, bench.loop->beat());
    drain(bench.io);
    EXPECT_EQ(std::vector<int>({beatOnly, atOnce, slow}), std::vector<int>({3, 3, 1}));
    bench.held.wakeAll();
    drain(bench.io);
    EXPECT_TRUE(beat->done);
}

TEST(PeriodicLoop, TheTimerRunsWhileThereAreMembersAndLeavingWaitsForTheRunUnderWay) {
    LoopBench bench;
    int runs = 0;
    EXPECT_FALSE(bench.loop->ticking());
    bench.hold = true;
    PeriodicLoop::Membership member = bench.loop->join(bench.counting(runs), true);
    drain(bench.io);
    EXPECT_TRUE(bench.loop->ticking());
    ASSERT_EQ(runs, 1);

    const auto left = testing::spawn(bench.io, member.leave());
    drain(bench.io);
    EXPECT_FALSE(left->done) << "the run under way ends first";
    EXPECT_FALSE(bench.loop->ticking()) << "no member, no timer";
    bench.held.wakeAll();
    drain(bench.io);
    EXPECT_TRUE(left->done);
    EXPECT_TRUE(bench.timers.empty());
    EXPECT_TRUE(bench.io.stopped()) << "nothing is left to wait for";

    // A member dropped without waiting is removed all the same; a later join starts the timer again.
    {
        PeriodicLoop::Membership dropped = bench.loop->join(bench.counting(runs));
        drain(bench.io);
        EXPECT_EQ(bench.timers.size(), 1u);
    }
    drain(bench.io);
    EXPECT_TRUE(bench.timers.empty());
    EXPECT_EQ(bench.loop->memberCount(), 0u);
}

} // namespace
} // namespace corvane::periodicLoopTests
