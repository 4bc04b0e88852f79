#pragma once

#include "domain/json/JsonFwd.hpp"
#include "networking/codex/CodexAnswerReader.hpp"
#include "platform/process/ChildProcess.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

// One running app-server child: codex started with the arguments given, this process's whole
// environment with "CODEX_HOME" set to the home, fresh pipes for its standard input and output
// and the null device for its standard error; and the bytes read from it not yet used. Stopping
// it ends the child and waits until it has been reaped, so no stopped child is left behind, not
// even as a zombie. The program must ignore SIGPIPE, as Corvane does, so that writing to a child
// that has ended fails instead of ending the program.
class CodexAppServerProcess {
public:
    // Starts the child. Throws platform::ChildProcessError (startFailed) when it cannot be started.
    CodexAppServerProcess(const asio::any_io_executor& executor, const std::string& executable,
                          const std::string& home, std::vector<std::string> arguments);
    CodexAppServerProcess(const CodexAppServerProcess&) = delete;
    CodexAppServerProcess& operator=(const CodexAppServerProcess&) = delete;

    pid_t pid() const { return child_.pid(); }
    bool running() const { return child_.running(); }

    // Sends one message as compact JSON and a line feed. A failed write throws
    // boost::system::system_error unchanged.
    asio::awaitable<void> write(const json::Json& message);

    // See CodexAnswerReader::answer.
    asio::awaitable<CodexAnswer> answer(std::int64_t id) { return reader_.answer(id); }

    // Asks the child to end without waiting: its standard input closes and it gets SIGTERM
    // (SIGKILL after a grace period). A read in progress then ends with the end of the output.
    void interrupt();

    // Ends the child as interrupt() does and waits until it has been reaped. The child's pipes
    // are closed and its unread bytes dropped.
    asio::awaitable<void> stop();

private:
    platform::ChildProcess child_;
    CodexAnswerReader reader_;
};

} // namespace corvane
