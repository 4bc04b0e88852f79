#include "tests/support/JsonRpcProgram.hpp"

#include <stdexcept>

namespace corvane::testing {

namespace {

ProgramOptions inConversation(ProgramOptions options) {
    options.conversation = true;
    return options;
}

} // namespace

JsonRpcProgram::JsonRpcProgram(const std::filesystem::path& program, ProgramOptions options,
                               const std::filesystem::path& scratch)
    : program_(program, inConversation(std::move(options)), scratch) {}

nlohmann::json JsonRpcProgram::request(const std::string& method, const nlohmann::json& params,
                                       std::chrono::milliseconds limit) {
    const std::int64_t id = nextID_++;
    send({{"id", id}, {"method", method}, {"params", params}});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto line = program_.readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line)
            throw std::runtime_error("No answer to " + method + " within " + std::to_string(limit.count()) +
                                     " ms");
        nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
        if (!message.is_object())
            throw std::runtime_error("The program wrote a line that is not a JSON object: " + *line);
        const auto answered = message.find("id");
        if (answered != message.end() && *answered == id && !message.contains("method"))
            return message;
        unanswered_.push_back(std::move(message));
    }
}

void JsonRpcProgram::notify(const std::string& method) {
    send({{"method", method}});
}

void JsonRpcProgram::send(const nlohmann::json& message) {
    if (!program_.send(message.dump() + "\n"))
        throw std::runtime_error("The program no longer reads its input");
}

ProgramRun JsonRpcProgram::finish(std::chrono::milliseconds limit) {
    program_.closeInput();
    return program_.wait(limit);
}

} // namespace corvane::testing
