/*
 * Runs a child program and exchanges JSON lines with it through blocking calls. Messages are
 * written synchronously, while answers are read by coroutines that run only while complete()
 * drives the object's context. Lines that do not answer the awaited request are set aside.
 * finish() closes the child's input, so no request or notification can follow it.
 */
#include "tests/support/JsonRpcProgram.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <future>
#include <stdexcept>

namespace corvane::testing {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t longestLine = 8 * 1024 * 1024;
constexpr std::size_t longestErrorOutput = 8 * 1024 * 1024;

platform::ChildProcessOptions childOptions(const std::filesystem::path& program,
                                           const ProgramOptions& options) {
    platform::ChildProcessOptions child{
        .program = program,
        .arguments = options.arguments,
        .environment = options.environment,
        .workingDirectory = options.workingDirectory.value_or(std::filesystem::path()),
    };
    child.input = platform::ChildStream::Pipe{};
    child.output = platform::ChildStream::Pipe{};
    // Captured, not piped: nothing here reads standard error while the program runs, and
    // readToEnd() takes it from the child's result.
    child.errorOutput = platform::ChildStream::Capture{longestErrorOutput};
    return child;
}

// Runs in the constructor's initializer list, so SIGPIPE is ignored before the first write. That
// setting covers the whole process and is not restored.
platform::ChildProcess started(boost::asio::io_context& context, const std::filesystem::path& program,
                               const ProgramOptions& options) {
    // A program that stops reading must fail the write, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    return platform::ChildProcess::start(context.get_executor(), childOptions(program, options));
}

} // namespace

// Members are built in declaration order: the context before the child that uses its executor, the
// child before the reader of its output.
JsonRpcProgram::JsonRpcProgram(const std::filesystem::path& program, const ProgramOptions& options)
    : child_(started(context_, program, options))
    , reader_(child_.output(), longestLine) {}

template <class T>
T JsonRpcProgram::complete(asio::awaitable<T> task) {
    // The future also carries an exception thrown by the task, which get() rethrows to the caller.
    std::future<T> result = asio::co_spawn(context_, std::move(task), asio::use_future);
    // run() would not return while the child's supervisor still waits for its end.
    context_.restart();
    // The zero wait only polls. run_one() then blocks until one handler has run, and the future is
    // polled again.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        context_.run_one();
    return result.get();
}

nlohmann::json JsonRpcProgram::request(const std::string& method, const nlohmann::json& params,
                                       std::chrono::milliseconds limit) {
    const std::int64_t id = nextID_++;
    send({{"id", id}, {"method", method}, {"params", params}});
    return complete(answerTo(id, method, limit));
}

// The method is taken by value so that the coroutine owns it while suspended.
asio::awaitable<nlohmann::json> JsonRpcProgram::answerTo(std::int64_t id, std::string method,
                                                         std::chrono::milliseconds limit) {
    // One timer spans the whole wait, so other messages do not extend it: with a limit of 500 ms,
    // notifications at 200 and 400 ms still leave the failure at 500.
    asio::steady_timer deadline(context_, limit);
    for (;;) {
        // Whichever finishes first cancels the other: index 0 is the line, 1 the timer. An empty
        // optional means there is no further line, and is reported like a timeout.
        auto line = co_await (reader_.next() || deadline.async_wait(asio::use_awaitable));
        if (line.index() == 1 || !std::get<0>(line))
            throw std::runtime_error("No answer to " + method + " within " + std::to_string(limit.count()) +
                                     " ms");
        // With exceptions off, malformed text gives a discarded value, which the object check
        // below also rejects.
        nlohmann::json message = nlohmann::json::parse(*std::get<0>(line), nullptr, false);
        if (!message.is_object())
            throw std::runtime_error("The program wrote a line that is not a JSON object: " +
                                     *std::get<0>(line));
        const auto answered = message.find("id");
        // The program numbers its own requests independently, so one may carry the same id; having
        // a "method" tells it from the answer.
        if (answered != message.end() && *answered == id && !message.contains("method"))
            co_return message;
        unanswered_.push_back(std::move(message));
    }
}

void JsonRpcProgram::notify(const std::string& method) {
    send({{"method", method}});
}

void JsonRpcProgram::send(const nlohmann::json& message) {
    boost::system::error_code error;
    // dump() without indentation escapes line breaks inside strings, so the message takes exactly
    // one line.
    asio::write(child_.input(), asio::buffer(message.dump() + "\n"), error);
    if (error)
        throw std::runtime_error("The program no longer reads its input");
}

ProgramRun JsonRpcProgram::finish(std::chrono::milliseconds limit) {
    child_.input().close();
    return complete(readToEnd(limit));
}

asio::awaitable<ProgramRun> JsonRpcProgram::readToEnd(std::chrono::milliseconds limit) {
    ProgramRun run;
    run.pid = child_.pid();
    asio::steady_timer deadline(context_, limit);
    // Kept in a named variable because the coroutine reaches its captures through the lambda
    // object, which must outlive it.
    const auto readRest = [this, &run]() -> asio::awaitable<void> {
        while (auto line = co_await reader_.next())
            run.standardOutput += *line + "\n";
    };
    // On a timeout, the lines read so far stay in the run, and the child is terminated before its
    // result is awaited.
    if ((co_await (readRest() || deadline.async_wait(asio::use_awaitable))).index() == 1) {
        run.timedOut = true;
        child_.terminate();
    }
    const platform::ChildResult ended = co_await child_.wait();
    // -1 stands for a run without an exit status.
    run.status = ended.exitStatus.value_or(-1);
    run.signal = ended.signal;
    run.standardError = ended.errorOutput;
    co_return run;
}

} // namespace corvane::testing
