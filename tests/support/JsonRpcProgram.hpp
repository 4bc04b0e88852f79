#pragma once

#include "platform/process/ChildProcess.hpp"
#include "platform/process/LineReader.hpp"
#include "tests/support/ChildProgram.hpp"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// A program spoken to in JSON-RPC over its standard input and output, one message per line, as
// the Codex app-server speaks it, through the same child-process facility and line reader the
// program's own clients use. What the program sends besides the answers awaited (notifications,
// its own requests) is kept aside in order. The program is ended as a client that is done ends
// it: its standard input is closed.
class JsonRpcProgram {
public:
    JsonRpcProgram(const std::filesystem::path& program, const ProgramOptions& options);

    // Sends a request and returns the program's answer to it, the object holding "result" or
    // "error". Throws when no answer came within `limit`, or the program wrote a line that is not
    // a JSON object.
    nlohmann::json request(const std::string& method, const nlohmann::json& params,
                           std::chrono::milliseconds limit);
    // Sends a notification, which gets no answer.
    void notify(const std::string& method);

    const std::vector<nlohmann::json>& unanswered() const { return unanswered_; }

    // Closes the program's standard input and waits for its end, stopping it after `limit`. The
    // run's standard output is what the program wrote after the last answer.
    ProgramRun finish(std::chrono::milliseconds limit);

private:
    void send(const nlohmann::json& message);
    boost::asio::awaitable<nlohmann::json> answerTo(std::int64_t id, std::string method,
                                                    std::chrono::milliseconds limit);
    boost::asio::awaitable<ProgramRun> readToEnd(std::chrono::milliseconds limit);
    // Runs the task on this object's context until it is done and gives its result.
    template <class T>
    T complete(boost::asio::awaitable<T> task);

    boost::asio::io_context context_;
    platform::ChildProcess child_;
    platform::LineReader reader_;
    std::int64_t nextID_ = 1;
    std::vector<nlohmann::json> unanswered_;
};

} // namespace corvane::testing
