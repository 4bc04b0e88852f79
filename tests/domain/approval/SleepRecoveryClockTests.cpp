/*
 * Feeds scripted pairs of clock readings to a SleepRecoveryClock and checks after each pair
 * whether it reports a sleep. A sleep shows as the continuous reading advancing at least one
 * second further than the awake one since the previous usable pair. The scripts are parameters of
 * a single test, and a script's name serves as the test's name and as its printed value.
 */
#include "domain/approval/SleepRecoveryClock.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace corvane::sleepRecoveryClockTests {
namespace {

struct Observation {
    double continuous;
    double awake;
    bool slept;
};

struct ClockScript {
    const char* name;
    std::vector<Observation> observations;
};

void PrintTo(const ClockScript& script, std::ostream* out) {
    *out << script.name;
}

class SleepRecoveryClockScript : public ::testing::TestWithParam<ClockScript> {};

TEST_P(SleepRecoveryClockScript, ReportsEachSleepOnce) {
    // One clock serves the whole script, because an answer depends on the pair observed before it.
    SleepRecoveryClock clock;
    for (const auto& observation : GetParam().observations) {
        EXPECT_EQ(clock.observe(observation.continuous, observation.awake), observation.slept)
            << observation.continuous << ", " << observation.awake;
    }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// From 5010/4010 to 5100/4020 the readings advance by 90 and 10, so 80 seconds were slept. After
// -1, the pair 200/91 has nothing to be compared with and just becomes the base for 300/92.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SleepRecoveryClockScript,
    ::testing::Values(
        ClockScript{"sleepIsReportedOnTheFirstObservationAfterIt",
                    {{5000, 4000, false}, {5010, 4010, false}, {5100, 4020, true}, {5101, 4021, false}}},
        ClockScript{"oneSecondIsTheShortestSleep", {{100, 90, false}, {100.9, 90, false}}},
        ClockScript{"exactlyOneSecondCounts", {{100, 90, false}, {101, 90, true}}},
        ClockScript{"anUnusableReadingForgetsThePreviousOne",
                    {{100, 90, false}, {-1, 90, false}, {200, 91, false}, {300, 92, true}}},
        ClockScript{
            "notFiniteReadingsAreUnusable",
            {{100, 90, false}, {nan, 90, false}, {200, 91, false}, {200, infinity, false}, {300, 92, false}}},
        ClockScript{"aClockThatWentBackwardsStartsANewComparison",
                    {{100, 90, false}, {200, 50, false}, {201, 51, false}, {50, 52, false}, {60, 53, true}}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace corvane::sleepRecoveryClockTests
