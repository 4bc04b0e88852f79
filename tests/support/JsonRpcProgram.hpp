#pragma once

#include "tests/support/ChildProgram.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// A program spoken to in JSON-RPC over its standard input and output, one message per line, as
// the Codex app-server speaks it. What the program sends besides the answers awaited
// (notifications, its own requests) is kept aside in order. The program is ended as a client
// that is done ends it: its standard input is closed.
class JsonRpcProgram {
public:
    JsonRpcProgram(const std::filesystem::path& program, ProgramOptions options,
                   const std::filesystem::path& scratch);

    // Sends a request and returns the program's answer to it, the object holding "result" or
    // "error". Throws when no answer came within `limit`, or the program wrote a line that is not
    // a JSON object.
    nlohmann::json request(const std::string& method, const nlohmann::json& params,
                           std::chrono::milliseconds limit);
    // Sends a notification, which gets no answer.
    void notify(const std::string& method);

    const std::vector<nlohmann::json>& unanswered() const { return unanswered_; }

    // Closes the program's standard input and waits for its end, killing it after `limit`.
    ProgramRun finish(std::chrono::milliseconds limit);

private:
    void send(const nlohmann::json& message);

    StartedProgram program_;
    std::int64_t nextID_ = 1;
    std::vector<nlohmann::json> unanswered_;
};

} // namespace corvane::testing
