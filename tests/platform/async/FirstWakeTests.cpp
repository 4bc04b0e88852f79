/*
 * Races four threads to wake one FirstWake, over twenty rounds, and checks that a single call
 * reports success.
 */
#include "platform/async/FirstWake.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace corvane::platform::firstWakeTests {
namespace {

using namespace std::chrono_literals;

TEST(FirstWake, OfWakesRacingOnManyThreadsOnlyTheFirstCounts) {
    for (int round = 0; round < 20; ++round) {
        FirstWake wake;
        std::atomic<int> woken = 0;
        std::vector<std::jthread> events;
        for (int i = 0; i < 4; ++i)
            events.emplace_back([&] { woken += wake.wake() ? 1 : 0; });
        EXPECT_TRUE(wake.waitFor(5s));
        // Destroying the jthreads joins them, so the count is final before it is compared.
        events.clear();
        EXPECT_EQ(woken, 1);
        EXPECT_FALSE(wake.wake());
    }
}

} // namespace
} // namespace corvane::platform::firstWakeTests
