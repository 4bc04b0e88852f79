/*
 * Drives the tracker with writes that throw on demand and checks what it remembers. attempt() runs
 * a write and, if it throws, keeps the message, the time and the write itself, so that retry() can
 * run that write again; a later success clears them. The fixture supplies a time moved by hand, a
 * recording log and a count of change notifications.
 */
#include "kit/SaveFailureTracker.hpp"
#include "tests/support/RecordingLogger.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace corvane::saveFailureTrackerTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

struct TrackerFixture : ::testing::Test {
    // The tracker asks for the time through a callback that reads this member, so a test moves
    // time by assigning to it. The members are built in this order: the tracker needs the log, and
    // the connection needs the tracker.
    Clock::time_point now = Clock::time_point(1000s);
    std::shared_ptr<testing::RecordingLogger> log = std::make_shared<testing::RecordingLogger>();
    SaveFailureTracker tracker{[this] { return now; }, log};
    int notifications = 0;
    ChangeSignal::Connection connection = tracker.failureChanged().connect([this] { ++notifications; });

    // A write that fails with the message until `fails` is false; counts its runs.
    struct Write {
        std::string message;
        bool fails = true;
        int runs = 0;
        // The closure points back at this Write, so clearing `fails` also reaches a write the
        // tracker already holds. The Write must stay alive and in place while a retry may run it.
        SaveFailureTracker::Write operator()() {
            return [this] {
                ++runs;
                if (fails)
                    throw std::runtime_error(message);
            };
        }
    };
};

TEST_F(TrackerFixture, AFailedWriteIsLoggedStampedAndKeptUntilARetrySucceeds) {
    Write write{"disk full"};
    EXPECT_FALSE(tracker.attempt(write()));
    ASSERT_TRUE(tracker.failure());
    EXPECT_EQ(*tracker.failure(), (SaveFailureTracker::Failure{"disk full", now, ""}));
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Save failed: disk full"});

    // Retrying while it still fails logs again and moves the time.
    now += 5s;
    EXPECT_FALSE(tracker.retry());
    EXPECT_EQ(tracker.failure()->occurredAt, now);
    EXPECT_EQ(log->lines.size(), 2u);

    write.fails = false;
    EXPECT_TRUE(tracker.retry());
    EXPECT_FALSE(tracker.failure());
    EXPECT_EQ(write.runs, 3);
    // One for the first failure, one for the failed retry with its new time, and one for the
    // clearing.
    EXPECT_EQ(notifications, 3);
}

TEST_F(TrackerFixture, TheLatestFailureReplacesTheEarlierOneAndOnlyItIsRetried) {
    Write first{"first"};
    Write second{"second"};
    tracker.attempt(first());
    now += 1s;
    tracker.attempt(second());
    EXPECT_EQ(tracker.failure()->underlyingDescription, "second");

    second.fails = false;
    EXPECT_TRUE(tracker.retry());
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 2);
}

TEST_F(TrackerFixture, AnUnrelatedSuccessClearsTheFailureAndForgetsItsWrite) {
    Write failing{"no space"};
    tracker.attempt(failing());
    EXPECT_TRUE(tracker.attempt([] {}));
    EXPECT_FALSE(tracker.failure());

    // Nothing is pending: retry runs nothing and reports success.
    EXPECT_TRUE(tracker.retry());
    EXPECT_EQ(failing.runs, 1);
}

TEST_F(TrackerFixture, SuccessWhileNothingIsPendingDoesNotNotify) {
    EXPECT_TRUE(tracker.attempt([] {}));
    EXPECT_TRUE(tracker.retry());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(log->lines.empty());
}

} // namespace
} // namespace corvane::saveFailureTrackerTests
