/*
 * Starts real child programs and checks their launch, standard streams, results, time limits,
 * stopping and reaping. A test typically takes options from probe, starts the child on an
 * io_context and drives it with resultOf, because nothing is waited for or reaped until the
 * context runs; runToEnd alone needs no context from its caller. Tests that need the child to have
 * reached a certain point first wait for a line it writes. Whether a child is gone is judged by
 * its process record, not by its handle.
 */
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/LineReader.hpp"
#include "platform/process/ProcFile.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "platform/process/ProcessStartTime.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvane::platform::childProcessTests {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The test program that stands in for an outside program (tests/programs/ChildProbe.cpp).
ChildProcessOptions probe(std::vector<std::string> arguments) {
    // The environment is given in full, so a report of this child shows PROBE=1 and nothing from
    // the test's own environment.
    return {.program = corvane::testing::builtProgram("child-probe"),
            .arguments = std::move(arguments),
            .environment = {{"PROBE", "1"}}};
}

// Runs the context until the coroutine has ended, and gives its result.
template <class T>
T resultOf(asio::io_context& context, asio::awaitable<T> work) {
    // Only queues the coroutine; it advances in the loop below. An exception that ends it is kept
    // in the future and thrown again by get(), which lets tests catch errors around resultOf.
    auto result = asio::co_spawn(context, std::move(work), asio::use_future);
    // A context that ran out of work earlier is stopped, and run_one would then return at once
    // without doing anything.
    context.restart();
    // One handler at a time, so that it ends with the result. A plain run() would also wait for
    // other work on the context, such as another child that still sleeps.
    while (result.wait_for(0s) != std::future_status::ready)
        context.run_one();
    return result.get();
}

// No process has the id any more: the child has ended and was reaped (a zombie keeps its entry).
bool reaped(pid_t pid) {
    return !processRecord(pid).has_value();
}

std::pair<FileDescriptor, FileDescriptor> makePipe() {
    // Close-on-exec keeps a child from inheriting the writing end. A child that held it would
    // never see the end of its own input.
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

TEST(ChildProcess, RunsTheProgramAsGivenWithNothingElseInherited) {
    corvane::testing::TemporaryDirectory folder;
    asio::io_context context;
    // The empty argument and the shell characters arrive unchanged only if no shell comes between.
    // The 3 is the exit status the probe is asked for.
    auto options = probe({"report", "3", "two words", "", "$HOME; *"});
    options.environment = {{"A", "1"}, {"EMPTY", ""}, {"SPACED", "x y"}};
    options.workingDirectory = folder.path();
    options.input = ChildStream::Bytes{"line one\nno line feed"};
    options.output = ChildStream::Capture{1 << 20};
    options.errorOutput = ChildStream::Capture{1 << 20};

    const ChildResult result =
        resultOf(context, ChildProcess::run(context.get_executor(), std::move(options)));
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(result.succeeded());
    // The child reports its folder with links resolved, so the expected path is resolved in the
    // same way.
    EXPECT_EQ(result.output, "cwd=" + std::filesystem::canonical(folder.path()).string() +
                                 "\narg=two words\narg=\narg=$HOME; *\n"
                                 "env=A=1\nenv=EMPTY=\nenv=SPACED=x y\n"
                                 "stdin=line one\nno line feed");
    EXPECT_EQ(result.errorOutput, "reported\n");
}

TEST(ChildProcess, TheChildStartsWithNoSignalIgnoredOrBlocked) {
    // As this process may: the programs ignore SIGPIPE, and the pool's threads block signals.
    sigset_t terminate;
    sigset_t before;
    ::sigemptyset(&terminate);
    ::sigaddset(&terminate, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &terminate, &before);
    // Ignored signals and the signal mask both survive an exec, so the launch has to reset them
    // for the child.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);

    asio::io_context context;
    ChildProcess child = ChildProcess::start(context.get_executor(), probe({"sleep"}));
    const auto status = readProcFile("/proc/" + std::to_string(child.pid()) + "/status", 64 * 1024);
    // The signal state of the test process is put back before the first assertion, so a failure
    // cannot pass it on to later tests.
    std::signal(SIGPIPE, previous);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ASSERT_TRUE(status);
    // The signal sets in hexadecimal, signal n at bit n - 1. The C library keeps two signals
    // above 31 for itself.
    const auto signals = [&](const std::string& name) {
        // The leading line feed ties the match to the start of a line. The value begins
        // name.size() + 3 characters later, past the line feed, the colon and the tab: 9 for
        // "SigBlk". A missing line gives all bits set, which fails the checks.
        const std::size_t start = status->find("\n" + name + ":\t");
        return start == std::string::npos ? ~0ULL
                                          : std::stoull(status->substr(start + name.size() + 3), nullptr, 16);
    };
    EXPECT_EQ(signals("SigBlk"), 0u);
    // The mask keeps signals 1 to 31. SIGPIPE, number 13, would show as bit 12, or 0x1000.
    EXPECT_EQ(signals("SigIgn") & 0x7fffffffULL, 0u) << *status;
    child.terminate();
    EXPECT_EQ(resultOf(context, child.wait()).signal, SIGTERM); // not SIGKILL after the grace period
}

TEST(ChildProcess, StandardInputIsTheNullDeviceAFileOrBytes) {
    corvane::testing::TemporaryDirectory folder;
    std::ofstream(folder / "input") << "from a file";
    // More than a pipe holds: the child gets it all without a writer waiting for it to read.
    const std::string large(1 << 20, 'b');
    const struct {
        const char* name;
        // Makes the input when its row runs, so the file is opened only for the child that reads
        // it.
        std::function<ChildInput()> input;
        std::string read;
    } cases[] = {
        {"null device", [] { return ChildStream::NullDevice{}; }, ""},
        {"file",
         [&] {
             std::error_code error;
             return ChildStream::File{FileDescriptor::open(folder / "input", O_RDONLY, 0, error)};
         },
         "from a file"},
        {"bytes", [&] { return ChildStream::Bytes{large}; }, large},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        asio::io_context context;
        auto options = probe({"report", "0"});
        options.input = example.input();
        // Twice the largest input, because the report repeats the input after its other lines.
        options.output = ChildStream::Capture{2 << 20};
        const ChildResult result =
            resultOf(context, ChildProcess::run(context.get_executor(), std::move(options)));
        EXPECT_TRUE(result.succeeded());
        EXPECT_TRUE(result.output.ends_with("\nstdin=" + example.read));
    }
}

TEST(ChildProcess, TellsHowTheChildEnded) {
    const struct {
        std::vector<std::string> arguments;
        // Either this or the signal tells the end: a child ended by a signal has no exit status,
        // and one that exited has signal 0.
        std::optional<int> exitStatus;
        int signal;
    } cases[] = {
        {{"report", "0"}, 0, 0},
        {{"report", "3"}, 3, 0},
        {{"raise", std::to_string(SIGUSR1)}, std::nullopt, SIGUSR1},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.arguments.front() + " " + example.arguments.back());
        asio::io_context context;
        const ChildResult result =
            resultOf(context, ChildProcess::run(context.get_executor(), probe(example.arguments)));
        EXPECT_EQ(result.exitStatus, example.exitStatus);
        EXPECT_EQ(result.signal, example.signal);
        EXPECT_EQ(result.output, ""); // not captured
    }
}

TEST(ChildProcess, RunningEndsWhenTheChildEndsBeforeItIsReaped) {
    asio::io_context context;
    ChildProcess sleeper = ChildProcess::start(context.get_executor(), probe({"sleep"}));
    EXPECT_TRUE(sleeper.running());

    ChildProcess quick = ChildProcess::start(context.get_executor(), probe({"report", "0"}));
    // The context does not run, so nobody reaps the child yet: it ends as a zombie.
    corvane::testing::eventually([&] { return !quick.running(); });
    EXPECT_FALSE(quick.running());
    // The zombie still has a process record, so running() has to look at more than whether the id
    // exists.
    ASSERT_TRUE(processRecord(quick.pid()));
    EXPECT_EQ(processRecord(quick.pid())->state, 'Z');
    resultOf(context, quick.wait());
    EXPECT_FALSE(quick.running());

    EXPECT_TRUE(sleeper.running());
    sleeper.terminate();
    resultOf(context, sleeper.wait());
    EXPECT_FALSE(sleeper.running());
}

// The start time is read at the launch, before anything can reap the child: a child that ends at
// once and is reaped at once still has it, and it is the one the kernel gives while a child runs.
TEST(ChildProcess, KnowsWhenTheChildStartedAlsoOnceItHasEndedAndBeenReaped) {
    const auto wallSeconds = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    asio::io_context context;
    ChildProcess sleeper = ChildProcess::start(context.get_executor(), probe({"sleep"}));
    ASSERT_TRUE(sleeper.startTime());
    // While the child runs, the stored time can be compared with a fresh reading by its id.
    EXPECT_EQ(sleeper.startTime(), processStartTime(sleeper.pid()));

    const double before = wallSeconds();
    ChildProcess quick = ChildProcess::start(context.get_executor(), probe({"report", "0"}));
    resultOf(context, quick.wait());
    const double after = wallSeconds();
    // From here on the kernel has nothing left to tell about this id, so the start time below can
    // only be one read earlier.
    ASSERT_TRUE(reaped(quick.pid()));
    const auto started = quick.startTime();
    ASSERT_TRUE(started);
    const double instant = static_cast<double>(started->seconds) + started->microseconds / 1e6;
    // The boot time is known to the whole second, the start to the clock tick.
    EXPECT_GT(instant, before - 1.5);
    EXPECT_LT(instant, after + 1.5);

    sleeper.terminate();
    resultOf(context, sleeper.wait());
}

TEST(ChildProcess, AProgramThatCannotStartIsReported) {
    corvane::testing::TemporaryDirectory folder;
    // A file made this way has no execute permission, so starting it fails with EACCES, for root
    // too.
    std::ofstream(folder / "not-executable") << "#!/bin/sh\n";
    // A missing program and a missing working folder both give ENOENT. An empty working folder
    // means that none is asked for.
    const struct {
        const char* name;
        std::filesystem::path program;
        std::filesystem::path workingDirectory;
        int error;
    } cases[] = {
        {"missing program", folder / "missing", {}, ENOENT},
        {"missing folder", corvane::testing::builtProgram("child-probe"), folder / "missing", ENOENT},
        {"not executable", folder / "not-executable", {}, EACCES},
    };
    asio::io_context context;
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        try {
            ChildProcess::start(context.get_executor(),
                                {.program = example.program, .workingDirectory = example.workingDirectory});
            ADD_FAILURE() << "the program started";
        } catch (const ChildProcessError& error) {
            EXPECT_EQ(error.reason(), ChildProcessError::Reason::startFailed);
            // Error codes are equal only if the category matches too, so the error must carry the
            // generic category and not just the number.
            EXPECT_EQ(error.code(), std::error_code(example.error, std::generic_category()));
            EXPECT_NE(std::string(error.what()).find(example.program.string()), std::string::npos);
        }
    }
    // A bare name is not looked up along a search path. It is refused as a wrong argument, which
    // is a different exception from a failed start.
    EXPECT_THROW(ChildProcess::start(context.get_executor(), {.program = "child-probe"}),
                 std::invalid_argument);
}

TEST(ChildProcess, CapturedOutputOverItsLimitIsRefusedAndTheChildStopped) {
    // 8 << 20 is 8388608 bytes, the count in the first row: output of exactly the limit is
    // accepted. The 9437184 of the next rows is one mebibyte more.
    constexpr std::size_t limit = 8 << 20;
    const struct {
        const char* stream;
        const char* count;
        const char* refusal; // nothing when accepted
    } cases[] = {
        {"out", "8388608", nullptr},
        {"out", "9437184", "The standard output of "},
        {"err", "9437184", "The standard error of "},
        {"out", "endless", "The standard output of "}, // reading stops at the limit
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(std::string(example.stream) + " " + example.count);
        asio::io_context context;
        auto options = probe({"write", example.stream, example.count});
        options.output = ChildStream::Capture{limit};
        options.errorOutput = ChildStream::Capture{limit};
        ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
        try {
            const ChildResult result = resultOf(context, child.wait());
            EXPECT_EQ(example.refusal, nullptr);
            EXPECT_EQ(result.output.size(), limit);
        } catch (const ChildProcessError& error) {
            // Has to stop the test here, since the message below is built from this pointer and a
            // null one cannot be added to a string.
            ASSERT_NE(example.refusal, nullptr);
            EXPECT_EQ(error.reason(), ChildProcessError::Reason::outputTooLarge);
            EXPECT_EQ(error.what(), example.refusal + corvane::testing::builtProgram("child-probe").string() +
                                        " is over 8388608 bytes.");
        }
        // Holds for both outcomes: the wait reports a refusal only once the child has been stopped
        // and reaped.
        EXPECT_TRUE(reaped(child.pid()));
    }
}

TEST(ChildProcess, ATimeLimitStopsTheChildAndFailsTheWait) {
    asio::io_context context;
    // A child that ignores SIGTERM does not end at the first request, so the limit must lead on to
    // SIGKILL after the grace period.
    auto options = probe({"ignore-term"});
    options.timeLimit = 100ms;
    options.terminationGrace = 50ms;
    ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
    const auto started = std::chrono::steady_clock::now();
    try {
        resultOf(context, child.wait());
        ADD_FAILURE() << "the wait succeeded";
    } catch (const ChildProcessError& error) {
        EXPECT_EQ(error.reason(), ChildProcessError::Reason::timedOut);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcess, RunToEndBlocksTheCallerUntilTheChildIsReapedWithinItsLimit) {
    auto quick = probe({"report", "4", "x"});
    quick.output = ChildStream::Capture{1024};
    const ChildResult result = ChildProcess::runToEnd(std::move(quick));
    EXPECT_EQ(result.exitStatus, 4);
    // No working folder was given, so the child has the caller's; its input is the null device and
    // reads as empty.
    EXPECT_EQ(result.output,
              "cwd=" + std::filesystem::current_path().string() + "\narg=x\nenv=PROBE=1\nstdin=");

    // A child past its limit is stopped, reaped, and the run fails.
    auto sleeper = probe({"sleep"});
    sleeper.timeLimit = 100ms;
    const auto started = std::chrono::steady_clock::now();
    try {
        ChildProcess::runToEnd(std::move(sleeper));
        ADD_FAILURE() << "the run succeeded";
    } catch (const ChildProcessError& error) {
        EXPECT_EQ(error.reason(), ChildProcessError::Reason::timedOut);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(ChildProcess, RunToEndStopsTheChildWhenAStopIsRequestedOnAnotherThread) {
    // Gives the code of the system_error that the call throws, or a code meaning no error if it
    // returns, which fails the comparison. Other exceptions pass through to the test.
    const auto abortedCodeOf = [](auto&& call) {
        try {
            call();
        } catch (const boost::system::system_error& error) {
            return error.code();
        }
        return boost::system::error_code();
    };
    // A stop requested before the call counts as well. If it were missed, the call would sit
    // waiting for a sleeping child.
    std::stop_source early;
    early.request_stop();
    EXPECT_EQ(abortedCodeOf([&] { ChildProcess::runToEnd(probe({"sleep"}), early.get_token()); }),
              asio::error::operation_aborted);

    // A child that ignores SIGTERM is killed after the grace period, long before its time limit.
    corvane::testing::TemporaryDirectory folder;
    auto options = probe({"ignore-term"});
    std::error_code error;
    // The output goes to a file because runToEnd blocks this thread. The other thread can watch
    // the file for the child's "ready" line.
    options.output = ChildStream::File{FileDescriptor::open(folder / "out", O_WRONLY | O_CREAT, 0600, error)};
    options.terminationGrace = 50ms;
    // Far above the 30 seconds allowed below, so a run that ends in time was ended by the stop and
    // not by this limit.
    options.timeLimit = 60s;
    std::stop_source stop;
    // Started before runToEnd, which blocks. It is declared after folder and stop, which it uses,
    // so its destructor joins it while both still exist.
    std::jthread stopper([&] {
        corvane::testing::eventually([&] {
            std::ifstream out(folder / "out");
            return std::string(std::istreambuf_iterator<char>(out), {}) == "ready\n";
        });
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(abortedCodeOf([&] { ChildProcess::runToEnd(std::move(options), stop.get_token()); }),
              asio::error::operation_aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(ChildProcess, AChildThatIgnoresTerminationIsKilledAfterTheGracePeriod) {
    asio::io_context context;
    auto options = probe({"ignore-term"});
    options.output = ChildStream::Pipe{};
    options.terminationGrace = 200ms;
    ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
    // At most 100 bytes are allowed for a line, ample for the short "ready".
    LineReader lines(child.output(), 100);
    EXPECT_EQ(resultOf(context, lines.next()), "ready"); // SIGTERM is ignored from here on

    // Taken before the request, so the time measured below covers the whole grace period. A
    // shorter one would mean that the child was killed too early.
    const auto asked = std::chrono::steady_clock::now();
    child.terminate();
    const ChildResult result = resultOf(context, child.wait());
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.exitStatus, std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 200ms);
    EXPECT_TRUE(reaped(child.pid()));
}

// What the child started goes with it: a launcher that waits for its program, the program ignoring
// SIGTERM, leaves nothing running once it is stopped, whether on request, by the end of its handle (a
// cancelled owner) or by the end of the context that watched it (the program quitting).
TEST(ChildProcess, StoppingAChildStopsWhatItStartedToo) {
    const struct {
        const char* name;
        std::function<void(asio::io_context&, ChildProcess&)> stop;
    } cases[] = {
        {"terminated",
         [](asio::io_context& context, ChildProcess& child) {
             child.terminate();
             context.run(); // returns once the launcher has been reaped
         }},
        {"its handle gone",
         [](asio::io_context& context, ChildProcess& child) {
             { const ChildProcess gone = std::move(child); }
             // The handle is gone but the context is not: running it carries out the stop that the
             // handle asked for and reaps the launcher.
             context.run();
         }},
        // The handle, then the context, end with the block, before the stop that the handle asked for
        // has run.
        {"its context gone", [](asio::io_context&, ChildProcess&) {}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // Both are declared outside the block, because the checks come after the handle and the
        // context have ended.
        pid_t launcher = 0;
        FileDescriptor started;
        {
            asio::io_context context;
            auto options = probe({"launch-stubborn"});
            options.output = ChildStream::Pipe{};
            ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
            launcher = child.pid();
            LineReader lines(child.output(), 100);
            // An output that ends without a line becomes an empty string and fails the next check
            // with a readable message.
            const std::string ready = resultOf(context, lines.next()).value_or("");
            ASSERT_TRUE(ready.starts_with("ready ")) << ready;
            // Followed through its process descriptor, which only ever names that very process.
            started.reset(static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(ready.substr(6)), 0)));
            ASSERT_TRUE(started.valid());
            example.stop(context, child);
        }
        EXPECT_TRUE(reaped(launcher));
        // This program is not a child of the test, which therefore cannot wait for it. Its process
        // descriptor becomes readable when it ends; poll looks without blocking, and eventually
        // repeats the look.
        EXPECT_TRUE(corvane::testing::eventually([&] {
            pollfd ended{started.get(), POLLIN, 0};
            return ::poll(&ended, 1, 0) == 1;
        })) << "the program that the launcher started still runs";
    }
}

TEST(ChildProcess, CancellingTheWaitingCoroutineStopsTheChildAndReapsIt) {
    asio::io_context context;
    pid_t pid = 0;
    bool waiting = false;
    // The handle lives in the coroutine, so a cancelled wait unwinds it and destroys the handle
    // while the child still runs.
    auto owner = [&]() -> asio::awaitable<void> {
        auto options = probe({"ignore-term"});
        options.output = ChildStream::Pipe{};
        options.terminationGrace = 50ms;
        ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
        pid = child.pid();
        LineReader lines(child.output(), 100);
        EXPECT_EQ(co_await lines.next(), "ready");
        waiting = true;
        co_await child.wait();
    };
    asio::cancellation_signal cancel;
    boost::system::error_code ending;
    // The handler gets a null exception if the coroutine ends normally. The ending then stays
    // without an error and the check below fails.
    asio::co_spawn(context, owner(),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                       try {
                           if (error)
                               std::rethrow_exception(error);
                       } catch (const boost::system::system_error& failure) {
                           ending = failure.code();
                       }
                   }));
    // Runs up to the point where the child ignores SIGTERM and the coroutine goes on to wait.
    // Cancelling earlier would hit the read of the line instead.
    while (!waiting)
        context.run_one();
    context.poll();
    // A coroutine started by co_spawn reacts to terminal cancellation by default, and the pending
    // wait ends with operation_aborted.
    cancel.emit(asio::cancellation_type::terminal);
    context.run(); // returns once the child has been reaped

    EXPECT_EQ(ending, asio::error::operation_aborted);
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, AChildStillRunningWhenItsContextIsDestroyedIsKilledAndReaped) {
    pid_t pid = 0;
    {
        // Declared before the child, so it is destroyed after the handle. It never runs here,
        // which leaves the killing and reaping to the destruction itself.
        asio::io_context context;
        ChildProcess child = ChildProcess::start(context.get_executor(), probe({"sleep"}));
        pid = child.pid();
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, AReleasedChildRunsOnAfterItsHandleAndIsReapedWhenItEnds) {
    corvane::testing::TemporaryDirectory folder;
    // The child reads this pipe to its end, so it stays alive for as long as the test keeps the
    // writing end open.
    auto [reading, writing] = makePipe();
    std::error_code error;
    auto options = probe({"report", "0"});
    options.input = ChildStream::File{std::move(reading)};
    options.output =
        ChildStream::File{FileDescriptor::open(folder / "out", O_WRONLY | O_CREAT | O_EXCL, 0600, error)};

    asio::io_context context;
    pid_t pid = 0;
    {
        ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));
        pid = child.pid();
        // From here the end of the handle asks for no stop, but the context goes on watching the
        // child and reaps it.
        child.release();
    }
    context.poll(); // a stop, had the handle asked for one, would be sent now
    ASSERT_EQ(::write(writing.get(), "hello", 5), 5);
    writing.reset(); // the child reports what it read, and ends
    context.run();   // returns once the child has been reaped

    EXPECT_TRUE(reaped(pid));
    std::ifstream report(folder / "out");
    // The extra parentheses keep the compiler from reading this line as the declaration of a
    // function.
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.ends_with("\nstdin=hello")) << text;
}

TEST(ChildProcess, TheEndDoesNotWaitForAGrandchildHoldingTheOutputOpen) {
    asio::io_context context;
    auto options = probe({"leave-grandchild"});
    options.input = ChildStream::Pipe{}; // the grandchild holds the output until this input ends
    options.output = ChildStream::Capture{1024};
    ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));

    const ChildResult result = resultOf(context, child.wait());
    EXPECT_TRUE(result.succeeded());
    // The capture is complete when the child ends. Waiting for the end of the output would hang,
    // as the grandchild still holds it open.
    EXPECT_EQ(result.output, "left\n");
    // Closed only after the checks, so the grandchild was there throughout the wait. It now sees
    // the end of its input.
    child.input().close();
}

TEST(ChildProcess, PipesCarryAThousandLineExchangeThroughTheLineReader) {
    asio::io_context context;
    auto options = probe({"serve"});
    options.input = ChildStream::Pipe{};
    options.output = ChildStream::Pipe{};
    ChildProcess child = ChildProcess::start(context.get_executor(), std::move(options));

    // The child writes its answers in pieces of 997 bytes, so short answers share a read and
    // the long ones, every fiftieth, arrive over many reads.
    constexpr int count = 1000;
    const auto params = [](int id) {
        // Id 50 gives 20000 times 'y', since 50 % 26 is 24; id 51 gives "zz", since 51 % 7 is 2
        // and 51 % 26 is 25. Id 7 gives an empty text.
        return std::string(id % 50 == 0 ? 20000 : id % 7, char('a' + id % 26));
    };
    const auto send = [&]() -> asio::awaitable<void> {
        for (int id = 0; id < count; ++id) {
            const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                        R"(,"method":"echo","params":")" + params(id) + "\"}\n";
            // The buffer only points at the request, which stays alive in the coroutine until the
            // write has finished.
            co_await asio::async_write(child.input(), asio::buffer(request), asio::use_awaitable);
        }
        // Tells the child that no more requests come. It can then end, which ends its output and
        // with it the loop in receive.
        child.input().close();
    };
    // Only the first difference is kept, cut to 100 characters. One lost line would otherwise
    // report every answer after it.
    std::optional<std::string> firstMismatch;
    const auto receive = [&]() -> asio::awaitable<int> {
        LineReader lines(child.output(), 64 * 1024);
        int received = 0;
        // The loop ends when there is no line left; an empty line would still be a value. Answers
        // are expected in the order of the requests, so the count serves as the next id.
        while (const auto line = co_await lines.next()) {
            const std::string expected =
                R"({"id":)" + std::to_string(received) + R"(,"result":")" + params(received) + "\"}";
            if (*line != expected && !firstMismatch)
                firstMismatch = std::to_string(received) + ": " + line->substr(0, 100);
            ++received;
        }
        co_return received;
    };
    const auto exchange = [&]() -> asio::awaitable<std::pair<int, ChildResult>> {
        using namespace asio::experimental::awaitable_operators;
        // Both sides must run at the same time. If everything were sent first, the child could
        // block on a full output pipe, stop reading, and leave the sender blocked too. Only
        // receive has a result, so the pair of them gives an int.
        const int received = co_await (send() && receive());
        co_return std::pair{received, co_await child.wait()};
    };

    const auto [received, result] = resultOf(context, exchange());
    EXPECT_EQ(received, count);
    EXPECT_EQ(firstMismatch, std::nullopt);
    EXPECT_TRUE(result.succeeded());
}

} // namespace
} // namespace corvane::platform::childProcessTests
