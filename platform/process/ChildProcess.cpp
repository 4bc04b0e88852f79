/*
 * Starts outside programs and gives the caller a handle to each. start() launches the child, hands
 * the process and its captured streams to a ChildSupervisor and keeps the pipe ends. run() and
 * runToEnd() refuse pipes, then start the child and wait for its result, the second on an
 * io_context of its own. Stopping, waiting and status queries go to the shared supervisor, which
 * may outlive the handle.
 */
#include "platform/process/ChildProcess.hpp"

#include "platform/process/ChildSupervisor.hpp"
#include "platform/process/LaunchedChild.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <stdexcept>
#include <utility>
#include <variant>

namespace corvane::platform {
namespace {

// This process's end of a pipe, for the caller's executor; nothing where the stream is no pipe.
std::optional<asio::posix::stream_descriptor> pipeEnd(const asio::any_io_executor& executor,
                                                      FileDescriptor& end) {
    std::optional<asio::posix::stream_descriptor> pipe;
    if (end) {
        pipe.emplace(executor, end.get());
        // Only after emplace() has taken the descriptor: a throw there leaves `end` its owner, and
        // success closes it just once.
        end.release();
    }
    return pipe;
}

asio::posix::stream_descriptor& present(std::optional<asio::posix::stream_descriptor>& pipe,
                                        const char* stream) {
    if (!pipe)
        throw std::logic_error(std::string("The child's ") + stream + " is not a pipe.");
    return *pipe;
}

void refusePipes(const ChildProcessOptions& options) {
    if (std::holds_alternative<ChildStream::Pipe>(options.input) ||
        std::holds_alternative<ChildStream::Pipe>(options.output) ||
        std::holds_alternative<ChildStream::Pipe>(options.errorOutput))
        throw std::invalid_argument("A child that is run to its end has no pipes.");
}

[[noreturn]] void throwStopped() {
    throw boost::system::system_error(asio::error::operation_aborted);
}

} // namespace

ChildProcess ChildProcess::start(const asio::any_io_executor& executor, ChildProcessOptions options) {
    LaunchedChild launched = launchChild(options);
    // The supervisor takes the process and the captured streams; what is left are pipes.
    ChildProcess child(ChildSupervisor::watch(executor, launched, options));
    // From here on a throw destroys `child`, whose destructor asks the process to stop.
    child.started_ = launched.started;
    child.input_ = pipeEnd(executor, launched.input);
    child.output_ = pipeEnd(executor, launched.output);
    child.errorOutput_ = pipeEnd(executor, launched.errorOutput);
    return child;
}

asio::awaitable<ChildResult> ChildProcess::run(asio::any_io_executor executor, ChildProcessOptions options) {
    // Runs when the coroutine is awaited, not at the call, so the refusal is thrown there, before
    // anything starts.
    refusePipes(options);
    ChildProcess child = start(executor, std::move(options));
    co_return co_await child.wait();
}

ChildResult ChildProcess::runToEnd(ChildProcessOptions options, std::stop_token stop) {
    refusePipes(options);
    if (stop.stop_requested())
        throwStopped();
    // A context of its own: its run() returns once the supervisor has reaped the child.
    asio::io_context context;
    // Declared after `context` and so destroyed before it: the destructor still posts to that
    // context.
    ChildProcess child = start(context.get_executor(), std::move(options));
    auto result = asio::co_spawn(context, child.wait(), asio::use_future);
    {
        // The request only posts to the supervisor's strand, so it may come from any thread.
        const std::stop_callback stopping(stop, [&child] { child.terminate(); });
        context.run();
    }
    // A request that came after the child ended by itself still counts: the result is dropped and
    // the call throws.
    if (stop.stop_requested())
        throwStopped();
    return result.get();
}

ChildProcess::ChildProcess(std::shared_ptr<ChildSupervisor> supervisor)
    : supervisor_(std::move(supervisor)) {}

// stop() is called even for a child that has ended; the supervisor ignores it once the child is
// reaped.
ChildProcess::~ChildProcess() {
    // A moved-from handle has no supervisor.
    if (supervisor_ && !supervisor_->released())
        supervisor_->stop();
}

pid_t ChildProcess::pid() const {
    return supervisor_->pid();
}

// The awaitable holds its own reference to the supervisor, so a pending wait does not need this
// handle.
asio::awaitable<ChildResult> ChildProcess::wait() {
    return supervisor_->wait();
}

bool ChildProcess::running() const {
    return !supervisor_->ended();
}

void ChildProcess::terminate() {
    supervisor_->stop();
}

void ChildProcess::release() {
    supervisor_->release();
}

asio::posix::stream_descriptor& ChildProcess::input() {
    return present(input_, "standard input");
}

// Throws for a captured stream too, since start() gave that end to the supervisor.
asio::posix::stream_descriptor& ChildProcess::output() {
    return present(output_, "standard output");
}

asio::posix::stream_descriptor& ChildProcess::errorOutput() {
    return present(errorOutput_, "standard error");
}

} // namespace corvane::platform
