#include "platform/async/SerialGate.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::serialGateTests {
namespace {

// Coroutines that pass a gate one at a time, each staying inside until the test lets it out.
class Passers {
public:
    // Starts passer n: it enters, stays until let out, and leaves. With `until`, it gives up
    // waiting for its turn at that time.
    void start(int n, std::optional<asio::steady_timer::time_point> until = std::nullopt) {
        holds_.try_emplace(n, io, asio::steady_timer::time_point::max());
        asio::co_spawn(io, pass(n, until),
                       asio::bind_cancellation_slot(cancels_[n].slot(), [this, n](std::exception_ptr error) {
                           if (error)
                               log.push_back("gave up " + std::to_string(n));
                       }));
    }
    void letOut(int n) { holds_.at(n).cancel(); }
    void cancel(int n) { cancels_[n].emit(asio::cancellation_type::terminal); }
    void settle() {
        io.restart();
        io.poll();
    }

    asio::io_context io;
    SerialGate gate{io.get_executor()};
    std::vector<std::string> log;

private:
    asio::awaitable<void> pass(int n, std::optional<asio::steady_timer::time_point> until) {
        // Without a time of its own, the wait never runs out.
        const std::optional<SerialGate::Pass> pass =
            co_await gate.enter(until.value_or(asio::steady_timer::time_point::max()));
        if (!pass) {
            log.push_back("late " + std::to_string(n));
            co_return;
        }
        log.push_back("in " + std::to_string(n));
        co_await holds_.at(n).async_wait(asio::as_tuple(asio::use_awaitable));
        log.push_back("out " + std::to_string(n));
    }

    std::map<int, asio::steady_timer> holds_;
    std::map<int, asio::cancellation_signal> cancels_;
};

TEST(SerialGate, LetsOneThroughAtATimeInTheOrderTheyArrived) {
    Passers passers;
    for (const int n : {1, 2, 3})
        passers.start(n);
    passers.settle();
    EXPECT_THAT(passers.log, ::testing::ElementsAre("in 1"));

    passers.letOut(1);
    // One arriving while the gate is handed on waits behind those already in line.
    passers.start(4);
    passers.settle();
    EXPECT_THAT(passers.log, ::testing::ElementsAre("in 1", "out 1", "in 2"));

    passers.letOut(2);
    passers.settle();
    passers.letOut(3);
    passers.settle();
    passers.letOut(4);
    passers.settle();
    EXPECT_THAT(passers.log,
                ::testing::ElementsAre("in 1", "out 1", "in 2", "out 2", "in 3", "out 3", "in 4", "out 4"));

    // The gate is open again.
    passers.start(5);
    passers.settle();
    EXPECT_EQ(passers.log.back(), "in 5");
    passers.letOut(5);
    passers.settle();
}

TEST(SerialGate, OneCancelledWhileWaitingLeavesTheLine) {
    Passers passers;
    for (const int n : {1, 2, 3})
        passers.start(n);
    passers.settle();
    passers.cancel(2);
    passers.settle();
    passers.letOut(1);
    passers.settle();
    passers.letOut(3);
    passers.settle();
    EXPECT_THAT(passers.log, ::testing::ElementsAre("in 1", "gave up 2", "out 1", "in 3", "out 3"));
}

TEST(SerialGate, OneWhoseTimeRunsOutWhileWaitingLeavesTheLine) {
    Passers passers;
    const auto now = asio::steady_timer::clock_type::now();
    passers.start(1, now + std::chrono::hours(1));
    passers.start(2, now + std::chrono::milliseconds(20));
    passers.start(3);
    passers.settle();
    passers.io.restart();
    passers.io.run_one_for(std::chrono::seconds(5)); // the wait of 2 runs out
    passers.settle();
    passers.letOut(1);
    passers.settle();
    passers.letOut(3);
    passers.settle();
    EXPECT_THAT(passers.log, ::testing::ElementsAre("in 1", "late 2", "out 1", "in 3", "out 3"));
}

} // namespace
} // namespace corvane::serialGateTests
