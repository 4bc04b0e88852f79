#pragma once

#include "networking/codex/CodexAnswerReader.hpp"
#include "networking/codex/CodexAppServerConnection.hpp"
#include "platform/process/ChildProcess.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

// One running app-server child, spoken to in JSON lines over its standard streams: codex started with the
// arguments given, this process's whole environment with "CODEX_HOME" set to the home, fresh pipes for its
// standard input and output and the null device for its standard error; and the bytes read from it not yet
// used. Stopping it ends the child and waits until it has been reaped, so no stopped child is left behind,
// not even as a zombie. The program must ignore SIGPIPE, as Corvane does, so that writing to a child that has
// ended fails instead of ending the program.
class CodexAppServerProcess final : public CodexAppServerConnection {
public:
    // Starts the child. Throws platform::ChildProcessError (startFailed) when it cannot be started.
    CodexAppServerProcess(const asio::any_io_executor& executor, const std::string& executable,
                          const std::string& home, std::vector<std::string> arguments);

    pid_t pid() const { return child_.pid(); }
    // Whether the child still runs.
    bool running() const override { return child_.running(); }

    // Sends one message as compact JSON and a line feed.
    asio::awaitable<void> write(const json::Json& message) override;

    // See CodexAnswerReader::answer.
    asio::awaitable<CodexAnswer> answer(std::int64_t id) override { return reader_.answer(id); }

    // Asks the child to end without waiting: its standard input closes and it gets SIGTERM
    // (SIGKILL after a grace period). This end of its output closes too, so a read in progress
    // ends at once, even where a process the child started still holds the output open.
    void interrupt() override;

    // Ends the child as interrupt() does and waits until it has been reaped. The child's pipes
    // are closed and its unread bytes dropped.
    asio::awaitable<void> stop() override;

private:
    platform::ChildProcess child_;
    CodexAnswerReader reader_;
};

} // namespace corvane
