#include "domain/core/Clock.hpp"
#include "platform/SystemClock.hpp"
#include "storage/continuation/ContinuationLease.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::continuationLeaseTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string cannotOpen = "Cannot open the Codex journal lock";
const std::string invalidOwnerOrType = "Codex journal lock has an invalid owner or type";
const std::string anotherController =
    "Another Codex controller owns its journal. Quit the previous Corvane and retry.";

// A child process that holds an exclusive flock on the file, for a given time or until the
// holder goes away. The constructor returns once the lock is held.
class LockHolder {
public:
    LockHolder(const fs::path& path, std::optional<std::chrono::milliseconds> hold) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            throw std::runtime_error("pipe");
        const int holdMilliseconds = hold ? static_cast<int>(hold->count()) : -1;
        child_ = ::fork();
        if (child_ == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(ready[0]);
            ::close(release_[1]);
            const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (file < 0 || ::flock(file, LOCK_EX) != 0)
                ::_exit(1);
            const char held = 1;
            (void)::write(ready[1], &held, 1);
            pollfd released{release_[0], POLLIN, 0};
            (void)::poll(&released, 1, holdMilliseconds);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 0;
        const bool locked = ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        if (!locked)
            throw std::runtime_error("the child could not take the lock");
    }
    ~LockHolder() {
        ::close(release_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    int release_[2]{-1, -1};
    pid_t child_ = -1;
};

// The system's clocks, counting how often the continuous time is read: once for the deadline and
// once after each failed attempt.
class CountingClock final : public Clock {
public:
    Date now() const override { return system_.now(); }
    double uptime() const override { return system_.uptime(); }
    double continuous() const override {
        ++reads_;
        return system_.continuous();
    }
    int reads() const { return reads_; }

private:
    platform::SystemClock system_;
    mutable int reads_ = 0;
};

// A continuous time that moves on by a fixed step at every reading.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(double step)
        : step_(step) {}
    Date now() const override { return Date{}; }
    double uptime() const override { return 0; }
    double continuous() const override { return step_ * reads_++; }
    int reads() const { return reads_; }

private:
    double step_;
    mutable int reads_ = 0;
};

asio::awaitable<void> noRetirement() {
    co_return;
}

// One acquire, run to its end on its own io_context.
struct Attempt {
    std::optional<ContinuationLease> lease;
    std::exception_ptr failure;

    // "lease", the failure's sentence, or "cancelled".
    std::string outcome() const {
        if (lease)
            return "lease";
        try {
            std::rethrow_exception(failure);
        } catch (const boost::system::system_error& error) {
            return error.code() == asio::error::operation_aborted ? "cancelled" : error.what();
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

class ContinuationLeaseTest : public ::testing::Test {
protected:
    // Starts an acquire on `io`; it runs as the context runs, cancelled through `cancellation`.
    void start(Attempt& attempt, const Clock& clock, std::chrono::milliseconds timeout,
               ContinuationLease::Retire retire = noRetirement) {
        asio::co_spawn(
            io,
            [&attempt, &clock, timeout, retire, at = lockFile]() -> asio::awaitable<void> {
                try {
                    attempt.lease.emplace(co_await ContinuationLease::acquire(at, timeout, retire, clock));
                } catch (...) {
                    attempt.failure = std::current_exception();
                }
                // Otherwise co_spawn's own hand-over of the result would throw out of run() for a
                // coroutine cancelled before it ever suspended.
                co_await asio::this_coro::reset_cancellation_state();
            },
            asio::bind_cancellation_slot(cancellation.slot(), asio::detached));
    }

    Attempt acquire(const Clock& clock, std::chrono::milliseconds timeout,
                    ContinuationLease::Retire retire = noRetirement) {
        Attempt attempt;
        start(attempt, clock, timeout, std::move(retire));
        io.restart();
        io.run();
        return attempt;
    }

    testing::TemporaryDirectory folder;
    fs::path lockFile = folder / "run" / "continuation-worker.lock";
    asio::io_context io;
    asio::cancellation_signal cancellation;

    void SetUp() override { fs::create_directory(folder / "run"); }
};

TEST_F(ContinuationLeaseTest, TakesAMissingLockFileAtTheFirstAttemptAndReleasesItWhenDropped) {
    {
        CountingClock clock;
        Attempt held = acquire(clock, 5s);
        ASSERT_EQ(held.outcome(), "lease");
        EXPECT_EQ(clock.reads(), 1);
        EXPECT_EQ(platform::testing::modeOf(lockFile), 0600u);

        // The lock belongs to the open file, so a second holder inside this process is refused.
        CountingClock second;
        EXPECT_EQ(acquire(second, 0ms).outcome(), anotherController);
        EXPECT_EQ(second.reads(), 2);
    }
    CountingClock clock;
    EXPECT_EQ(acquire(clock, 5s).outcome(), "lease");
    EXPECT_EQ(clock.reads(), 1);
}

TEST_F(ContinuationLeaseTest, AShortHoldByAnotherProcessIsOvercomeAfterAFewPauses) {
    CountingClock clock;
    const double started = clock.continuous();
    const LockHolder holder(lockFile, 200ms);

    EXPECT_EQ(acquire(clock, 5s).outcome(), "lease");
    EXPECT_GE(clock.continuous() - started, 0.2);
    // Failed attempts 50 ms apart while the hold lasted: about four.
    const int failedAttempts = clock.reads() - 3;
    EXPECT_GE(failedAttempts, 1);
    EXPECT_LE(failedAttempts, 40);
}

TEST_F(ContinuationLeaseTest, ALongerHoldFailsAtTheDeadlineAndNotBefore) {
    const LockHolder holder(lockFile, std::nullopt);
    // A sixteenth of a second passes at each reading: the deadline (0.25 s) is reached at the
    // fifth reading, after the fourth failed attempt.
    SteppingClock clock(1.0 / 16);
    const auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(acquire(clock, 250ms).outcome(), anotherController);
    EXPECT_EQ(clock.reads(), 5);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * 50ms);
}

TEST_F(ContinuationLeaseTest, OnlyARegularFileOfTheUserCanBeTheLock) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string outcome;
        bool needsRoot = false;
    } cases[] = {
        {"a symbolic link to a file of the user",
         [](const fs::path& path) {
             platform::testing::writeFile(path.parent_path() / "target", "");
             fs::create_symlink("target", path);
         },
         cannotOpen},
        {"a directory", [](const fs::path& path) { fs::create_directory(path); }, invalidOwnerOrType},
        {"a missing run folder", [](const fs::path& path) { fs::remove(path.parent_path()); }, cannotOpen},
        {"a FIFO", [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); }, invalidOwnerOrType},
        {"a file of another user",
         [](const fs::path& path) {
             platform::testing::writeFile(path, "");
             (void)::chown(path.c_str(), platform::testing::otherUser, platform::testing::otherUser);
         },
         invalidOwnerOrType, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsRoot && !platform::testing::runningAsRoot())
            continue; // only root can give a file to another user
        fs::remove_all(lockFile.parent_path());
        fs::create_directory(lockFile.parent_path());
        testCase.plant(lockFile);
        CountingClock clock;
        EXPECT_EQ(acquire(clock, 5s).outcome(), testCase.outcome);
        EXPECT_EQ(clock.reads(), 1) << "a refused file is not tried again";
    }
}

TEST_F(ContinuationLeaseTest, AFailingRetireStepEndsTheCallBeforeTheLockFileIsMade) {
    CountingClock clock;
    const auto failingRetirement = []() -> asio::awaitable<void> {
        throw std::runtime_error("The previous worker did not stop");
        co_return;
    };

    EXPECT_EQ(acquire(clock, 5s, failingRetirement).outcome(), "The previous worker did not stop");
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_EQ(clock.reads(), 0);
}

TEST_F(ContinuationLeaseTest, CancellationBeforeTheFirstAttemptOrDuringAPauseEndsTheCall) {
    {
        // The caller is cancelled while the retire step runs.
        CountingClock clock;
        const auto cancelledRetirement = [this]() -> asio::awaitable<void> {
            cancellation.emit(asio::cancellation_type::terminal);
            co_return;
        };
        EXPECT_EQ(acquire(clock, 5s, cancelledRetirement).outcome(), "cancelled");
        EXPECT_FALSE(fs::exists(lockFile));
        EXPECT_EQ(clock.reads(), 0);
    }
    const LockHolder holder(lockFile, std::nullopt);
    CountingClock clock;
    Attempt attempt;
    start(attempt, clock, 60s);
    io.restart();
    // The second reading follows the first failed attempt; the pause starts right after it.
    for (int step = 0; clock.reads() < 2 && step < 1000; ++step)
        io.run_one_for(1s);
    ASSERT_EQ(clock.reads(), 2);
    cancellation.emit(asio::cancellation_type::terminal);
    io.run();
    EXPECT_EQ(attempt.outcome(), "cancelled");
    EXPECT_EQ(clock.reads(), 2);
}

} // namespace
} // namespace corvane::continuationLeaseTests
