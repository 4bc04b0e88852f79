#pragma once

#include "platform/process/ChildProcessOptions.hpp"
#include "platform/process/ChildResult.hpp"
#include "platform/process/ProcessStartTime.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <memory>
#include <optional>
#include <stop_token>
#include <sys/types.h>

namespace corvane::platform {

namespace asio = boost::asio;

class ChildSupervisor;

// A running outside program, started from an argument array with an explicit environment (see
// ChildProcessOptions), and the only way this system starts one.
//
// Every child is reaped, exactly once and only by its own supervisor, which waits on the child's
// process descriptor: no SIGCHLD handler and no wait for "any child". Each child leads a process
// group of its own, and stopping it stops that group: what the child started in turn goes with it.
// Destroying the handle asks a child that is still running to stop (SIGTERM to its group, then
// SIGKILL to what is left of it after the grace period or once the child ended) and reaps it
// in the background; so does cancelling a coroutine that owns the handle. A released child runs on
// after its handle is gone and is reaped when it ends. The executor's context must outlive the
// handle; when the context is destroyed first, a child that is not released is killed and reaped
// at that moment.
//
// The handle may be used from any thread, but not from two at once.
class ChildProcess {
public:
    // Starts the program. Throws ChildProcessError (startFailed) when it cannot be started, and
    // std::invalid_argument for a program that is not an absolute path or a text holding a NUL.
    static ChildProcess start(const asio::any_io_executor& executor, ChildProcessOptions options);

    // Starts the program and waits for its end. Its streams lead to the null device, files, bytes
    // or captures; pipes are refused (std::invalid_argument), since nobody could use them.
    static asio::awaitable<ChildResult> run(asio::any_io_executor executor, ChildProcessOptions options);

    // As run(), for callers that are synchronous by design: the child is looked after on the
    // calling thread, which is blocked until it has ended and been reaped. Call it from a
    // background thread, never from one that serves an executor. A stop requested through `stop`,
    // from any thread, asks the child to stop as terminate() does; once it has been reaped the
    // call throws boost::system::system_error (operation_aborted). Nothing is started when the
    // stop was requested before the call.
    static ChildResult runToEnd(ChildProcessOptions options, std::stop_token stop = {});

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const;
    // When the child started, read as it was launched, before anything could reap it: together
    // with pid() it names this very process, also once it has ended and been reaped. Nothing when
    // the kernel's record could not be read.
    std::optional<ProcessStartTime> startTime() const { return started_; }

    // Whether the child is still running: false from the moment it has ended, reaped or not yet.
    // Asks the kernel at each call, so a child that ended a moment ago is not running any more.
    bool running() const;

    // Waits until the child has ended and been reaped and its captured output is read: how it
    // ended, with that output. Throws ChildProcessError when the time limit ran out (timedOut) or
    // captured output was over its limit (outputTooLarge). Cancelling the wait leaves the child
    // running; it can be awaited again.
    asio::awaitable<ChildResult> wait();

    // Asks the child and its group to stop: SIGTERM now, SIGKILL once the grace period has passed
    // or the child has ended. Returns at once; wait() tells how the child ended.
    void terminate();

    // Lets the child outlive this handle: it is no longer stopped when the handle goes, and is
    // reaped when it ends while the executor runs. Give it files or the null device, not pipes,
    // since the handle's pipe ends close with it.
    void release();

    // This process's ends of the child's pipes (ChildStream::Pipe): write the child's input, read
    // its output. Closing input() gives the child end of file. Throws std::logic_error when the
    // stream is not a pipe.
    asio::posix::stream_descriptor& input();
    asio::posix::stream_descriptor& output();
    asio::posix::stream_descriptor& errorOutput();

private:
    explicit ChildProcess(std::shared_ptr<ChildSupervisor> supervisor);

    std::shared_ptr<ChildSupervisor> supervisor_;
    std::optional<ProcessStartTime> started_;
    std::optional<asio::posix::stream_descriptor> input_;
    std::optional<asio::posix::stream_descriptor> output_;
    std::optional<asio::posix::stream_descriptor> errorOutput_;
};

} // namespace corvane::platform
