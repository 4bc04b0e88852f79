/*
 * Runs a child process and carries JSON messages over its pipes. The constructor starts the child
 * and hands its output pipe to the reader, write() feeds its input pipe, and stop() builds on
 * interrupt() before waiting for the child's end.
 */
#include "networking/codex/CodexAppServerProcess.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <exception>
#include <utility>

namespace corvane {
namespace {

platform::ChildProcessOptions childOptions(const std::string& executable, const std::string& home,
                                           std::vector<std::string> arguments) {
    platform::ChildProcessOptions options{
        .program = executable,
        .arguments = std::move(arguments),
        .environment = platform::processEnvironment(),
    };
    options.environment["CODEX_HOME"] = home;
    options.input = platform::ChildStream::Pipe{};
    options.output = platform::ChildStream::Pipe{};
    options.errorOutput = platform::ChildStream::NullDevice{};
    return options;
}

} // namespace

// child_ is declared before reader_ and so is built first, which lets the reader take the output
// of a child that has already started.
CodexAppServerProcess::CodexAppServerProcess(const asio::any_io_executor& executor,
                                             const std::string& executable, const std::string& home,
                                             std::vector<std::string> arguments)
    : child_(platform::ChildProcess::start(executor, childOptions(executable, home, std::move(arguments))))
    , reader_(child_.output()) {}

asio::awaitable<void> CodexAppServerProcess::write(const json::Json& message) {
    // The text stays in a named local because asio::buffer only points at it, and it must outlive
    // the suspended write.
    const std::string line = json::write(message, {.finalLineFeed = true});
    co_await asio::async_write(child_.input(), asio::buffer(line), asio::use_awaitable);
}

void CodexAppServerProcess::interrupt() {
    boost::system::error_code ignored;
    // The error code overload keeps a failed close from throwing, so the output is still closed
    // and the child still told to terminate.
    child_.input().close(ignored);
    child_.output().close(ignored);
    child_.terminate();
}

asio::awaitable<void> CodexAppServerProcess::stop() {
    interrupt();
    try {
        co_await child_.wait();
    } catch (const std::exception&) {
        // However the child ended, or the wait was cancelled: its supervisor still reaps it.
    }
}

} // namespace corvane
