#include "platform/process/ProcessStartTime.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::platform::processStartTimeTests {
namespace {

// A child that waits to be killed; reaped when the object goes away.
class Child {
public:
    Child()
        : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Child() { reap(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void kill() const { ::kill(pid_, SIGKILL); }
    // Waits until the child has ended, without reaping it.
    void awaitEnd() const {
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    void reap() {
        if (pid_ <= 0)
            return;
        kill();
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(ProcessStartTime, IsTheWallClockInstantTheProcessStarted) {
    const double before = wallSeconds();
    Child child;
    ASSERT_GT(child.pid(), 0);
    const auto started = processStartTime(child.pid());
    const double after = wallSeconds();
    ASSERT_TRUE(started);
    EXPECT_GE(started->microseconds, 0);
    EXPECT_LT(started->microseconds, 1000000);
    const double instant = static_cast<double>(started->seconds) + started->microseconds / 1e6;
    // The boot time is known to the whole second, the start to the clock tick.
    EXPECT_GT(instant, before - 1.5);
    EXPECT_LT(instant, after + 1.5);
    EXPECT_EQ(processStartTime(child.pid()), started);
    EXPECT_LE(processStartTime(::getpid())->seconds, started->seconds);
}

TEST(ProcessStartTime, NothingForAnEndedProcessEvenBeforeItIsReaped) {
    Child child;
    ASSERT_TRUE(processStartTime(child.pid()));
    child.kill();
    child.awaitEnd();
    EXPECT_FALSE(processStartTime(child.pid()));
    child.reap();
    EXPECT_FALSE(processStartTime(child.pid()));
}

// Its parent still reads an ended child's start time, until it reaps it: the id is the child's
// until then.
TEST(ProcessStartTime, AChildThatEndedKeepsItsStartTimeForItsParentUntilItIsReaped) {
    Child child;
    const auto started = processStartTime(child.pid());
    ASSERT_TRUE(started);
    EXPECT_EQ(unreapedChildStartTime(child.pid()), started);
    child.kill();
    child.awaitEnd();
    EXPECT_EQ(unreapedChildStartTime(child.pid()), started);
    child.reap();
    EXPECT_FALSE(unreapedChildStartTime(child.pid()));
}

} // namespace
} // namespace corvane::platform::processStartTimeTests
