#include "platform/process/ChildSupervisor.hpp"

#include "platform/async/RunOn.hpp"
#include "platform/process/PidfdCalls.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <utility>
#include <variant>

namespace corvane::platform {

using asio::posix::descriptor_base;

std::shared_ptr<ChildSupervisor> ChildSupervisor::watch(const asio::any_io_executor& executor,
                                                        LaunchedChild& child,
                                                        const ChildProcessOptions& options) {
    auto supervisor = std::make_shared<ChildSupervisor>(Token{}, executor, child, options);
    asio::co_spawn(supervisor->strand_, supervise(supervisor), [](const std::exception_ptr&) {});
    return supervisor;
}

ChildSupervisor::ChildSupervisor(Token, const asio::any_io_executor& executor, LaunchedChild& child,
                                 const ChildProcessOptions& options)
    : strand_(asio::make_strand(executor))
    , program_(options.program)
    , pid_(child.pid)
    , process_(strand_)
    , processDescriptor_(-1)
    , timeLimit_(options.timeLimit)
    , grace_(options.terminationGrace)
    , deadline_(strand_)
    , graceEnd_(strand_)
    , ended_(strand_, asio::steady_timer::time_point::max()) {
    // The captured streams are read here; pipes stay with the child for its handle.
    const auto adopt = [&](Capture& stream, const ChildOutput& setting, FileDescriptor& end,
                           const char* name) {
        const auto* capture = std::get_if<ChildStream::Capture>(&setting);
        if (!capture)
            return;
        stream.limit = capture->limit;
        stream.name = name;
        stream.pipe.emplace(strand_).assign(end.get());
        end.release();
        stream.pipe->non_blocking(true);
    };
    adopt(output_, options.output, child.output, "standard output");
    adopt(errorOutput_, options.errorOutput, child.errorOutput, "standard error");
    // Last, so that the launched child still reaps itself if anything before fails.
    process_.assign(child.process.get());
    processDescriptor_ = child.process.release();
}

ChildSupervisor::~ChildSupervisor() {
    if (!reaped_ && !released_)
        killAndReap(process_.native_handle(), pid_);
}

asio::awaitable<void> ChildSupervisor::supervise(std::shared_ptr<ChildSupervisor> self) {
    using namespace asio::experimental::awaitable_operators;
    if (self->timeLimit_) {
        self->deadline_.expires_after(*self->timeLimit_);
        self->deadline_.async_wait([self](const boost::system::error_code& error) {
            if (error || self->reaped_)
                return;
            self->fail(ChildProcessError::Reason::timedOut,
                       self->program_.string() + " ran past its time limit of " +
                           std::to_string(self->timeLimit_->count()) + " ms.");
            self->stopOnStrand();
        });
    }
    try {
        co_await (self->awaitExit() && self->capture(self->output_) && self->capture(self->errorOutput_));
    } catch (...) {
        if (!self->failure_)
            self->failure_ = std::current_exception();
    }
    if (!self->reaped_) {
        self->signal(SIGKILL);
        self->reap();
    }
    self->deadline_.cancel();
    self->graceEnd_.cancel();
    self->result_.output = std::move(self->output_.bytes);
    self->result_.errorOutput = std::move(self->errorOutput_.bytes);
    self->finished_ = true;
    self->ended_.cancel();
}

asio::awaitable<void> ChildSupervisor::awaitExit() {
    // The descriptor's readiness only wakes this up: the kernel may report it a moment before the
    // child can be reaped, so the child's state is what is asked.
    while (!exited())
        co_await process_.async_wait(descriptor_base::wait_read, asio::use_awaitable);
    // A child asked to stop takes what is left of its group with it, killed while the unreaped
    // child still holds the group's id.
    if (stopping_)
        signal(SIGKILL);
    reap(); // at once: the child has ended
    // Everything the child wrote is in its pipes now. The captures read what is left and end,
    // even where a process that the child started still holds a pipe open.
    for (Capture* stream : {&output_, &errorOutput_}) {
        if (stream->pipe)
            stream->pipe->cancel();
    }
}

asio::awaitable<void> ChildSupervisor::capture(Capture& stream) {
    if (!stream.pipe)
        co_return;
    while (readAvailable(stream) && !reaped_) {
        const auto [error] =
            co_await stream.pipe->async_wait(descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
        if (error && !reaped_)
            break;
    }
    // Closing a refused stream lets a child that keeps writing fail at once.
    stream.pipe.reset();
}

bool ChildSupervisor::readAvailable(Capture& stream) {
    std::array<char, 65536> chunk;
    for (;;) {
        boost::system::error_code error;
        const std::size_t count = stream.pipe->read_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block)
            return true;
        if (error) // end of file, or the pipe failed
            return false;
        if (count > stream.limit - stream.bytes.size()) {
            std::string().swap(stream.bytes);
            fail(ChildProcessError::Reason::outputTooLarge, "The " + std::string(stream.name) + " of " +
                                                                program_.string() + " is over " +
                                                                std::to_string(stream.limit) + " bytes.");
            stopOnStrand();
            return false;
        }
        stream.bytes.append(chunk.data(), count);
    }
}

bool ChildSupervisor::exited() const {
    siginfo_t ending{};
    int result = 0;
    do {
        // WNOWAIT leaves the child unreaped, holding its id and so its group's.
        result =
            ::waitid(P_PIDFD, static_cast<id_t>(processDescriptor_), &ending, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    // Something else reaped the child: it has ended too.
    return result < 0 || ending.si_pid != 0;
}

void ChildSupervisor::reap() {
    siginfo_t ending{};
    reaped_ = true;
    // Something else reaped the child: it has ended, but how is unknown.
    if (!reapWhenEnded(processDescriptor_, ending))
        return;
    if (ending.si_code == CLD_EXITED) {
        result_.exitStatus = ending.si_status;
    } else {
        result_.signal = ending.si_status;
    }
}

bool ChildSupervisor::ended() const {
    // A process descriptor becomes readable when its process ends, and stays so after the reaping.
    pollfd descriptor{.fd = processDescriptor_, .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
        ready = ::poll(&descriptor, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

void ChildSupervisor::fail(ChildProcessError::Reason reason, const std::string& message) {
    if (!failure_)
        failure_ = std::make_exception_ptr(ChildProcessError(reason, message));
}

void ChildSupervisor::stop() {
    asio::post(strand_, [self = shared_from_this()] { self->stopOnStrand(); });
}

void ChildSupervisor::stopOnStrand() {
    if (reaped_ || stopping_)
        return;
    stopping_ = true;
    signal(SIGTERM);
    graceEnd_.expires_after(grace_);
    graceEnd_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error && !self->reaped_)
            self->signal(SIGKILL);
    });
}

void ChildSupervisor::signal(int number) {
    // The child's whole group, and the child itself through its process descriptor; once it has
    // been reaped, nobody: never a later process or group that got the same id.
    if (!reaped_)
        signalGroup(process_.native_handle(), pid_, number);
}

asio::awaitable<ChildResult> ChildSupervisor::wait() {
    return runOn(strand_, waitOnStrand(shared_from_this()));
}

asio::awaitable<ChildResult> ChildSupervisor::waitOnStrand(std::shared_ptr<ChildSupervisor> self) {
    if (!self->finished_) {
        co_await self->ended_.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!self->finished_)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
    if (self->failure_)
        std::rethrow_exception(self->failure_);
    co_return self->result_;
}

} // namespace corvane::platform
