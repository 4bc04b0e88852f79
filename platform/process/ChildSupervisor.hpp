#pragma once

#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ChildResult.hpp"
#include "platform/process/LaunchedChild.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::platform {

namespace asio = boost::asio;

// Looks after one child from its start until it is reaped, on a strand of its own. It learns of
// the child's end from its process descriptor (no SIGCHLD handler, no waiting for any child but
// this one), reads the captured output meanwhile, enforces the time limit, stops the child on
// request and reaps it. Its own coroutine keeps it alive until then, so a child is reaped even
// when nobody waits for it any more; only when the executor's context is destroyed first does
// the destructor kill and reap a child that is still running (unless it was released).
class ChildSupervisor : public std::enable_shared_from_this<ChildSupervisor> {
    struct Token {};

public:
    // Starts looking after a child just launched with these options. Takes the child's process
    // descriptor and the pipes of its captured streams out of `child`.
    static std::shared_ptr<ChildSupervisor> watch(const asio::any_io_executor& executor, LaunchedChild& child,
                                                  const ChildProcessOptions& options);

    ChildSupervisor(Token, const asio::any_io_executor& executor, LaunchedChild& child,
                    const ChildProcessOptions& options);
    ~ChildSupervisor();
    ChildSupervisor(const ChildSupervisor&) = delete;
    ChildSupervisor& operator=(const ChildSupervisor&) = delete;

    pid_t pid() const { return pid_; }

    // Whether the child has ended, reaped or not, as its process descriptor tells now. May be
    // asked from any thread.
    bool ended() const;

    // The child's end, awaited from any executor: its result, or the failure that stopped it.
    // Cancelling the wait leaves the child alone.
    asio::awaitable<ChildResult> wait();
    // Asks the child and its process group to stop: SIGTERM now, SIGKILL to what is left of the
    // group once the grace period has passed or the child has ended, whichever comes first.
    // Returns at once.
    void stop();
    // The child may outlive this process's context: the destructor leaves it running.
    void release() { released_ = true; }
    bool released() const { return released_; }

private:
    // One captured standard stream.
    struct Capture {
        std::optional<asio::posix::stream_descriptor> pipe;
        std::size_t limit = 0;
        std::string bytes;
        const char* name = "";
    };

    static asio::awaitable<void> supervise(std::shared_ptr<ChildSupervisor> self);
    static asio::awaitable<ChildResult> waitOnStrand(std::shared_ptr<ChildSupervisor> self);
    asio::awaitable<void> awaitExit();
    asio::awaitable<void> capture(Capture& stream);
    bool readAvailable(Capture& stream);
    // Whether the child has ended, asked without reaping it.
    bool exited() const;
    // Waits until the child has ended and reaps it, keeping how it ended.
    void reap();
    void fail(ChildProcessError::Reason reason, const std::string& message);
    void stopOnStrand();
    void signal(int number);

    asio::strand<asio::any_io_executor> strand_;
    std::filesystem::path program_;
    pid_t pid_;
    asio::posix::stream_descriptor process_;
    int processDescriptor_; // process_'s descriptor, open as long as this object lives
    Capture output_;
    Capture errorOutput_;
    std::optional<std::chrono::milliseconds> timeLimit_;
    std::chrono::milliseconds grace_;
    asio::steady_timer deadline_;
    asio::steady_timer graceEnd_;
    asio::steady_timer ended_; // never expires: cancelled to wake those waiting for the end
    bool stopping_ = false;
    bool reaped_ = false;
    bool finished_ = false;
    std::atomic<bool> released_ = false;
    ChildResult result_;
    std::exception_ptr failure_; // what waiting for the child throws
};

} // namespace corvane::platform
