#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// A stand-in for the Messages API that Claude Code talks to, on 127.0.0.1 at a port the system
// picks, so that the real client runs offline. Every request for a message that carries no tool
// result is answered with a call of the tool "Bash" running `command`; a request that carries a
// tool result (the command's output, or the refusal to run it) is answered with a short text that
// ends the turn. Answers are streamed as server-sent events when the request asks for a stream.
// Token counting is answered too; any other path gets 404.
class MessagesApiStandIn {
public:
    explicit MessagesApiStandIn(std::string command);
    ~MessagesApiStandIn();
    MessagesApiStandIn(const MessagesApiStandIn&) = delete;
    MessagesApiStandIn& operator=(const MessagesApiStandIn&) = delete;

    // "http://127.0.0.1:<port>", for ANTHROPIC_BASE_URL.
    std::string baseURL() const;
    // The bodies of the message requests received so far, in order.
    std::vector<nlohmann::json> messageRequests() const;

    // The short text that answers a tool result.
    static constexpr const char* finalText = "All done.";

private:
    class Server;
    std::unique_ptr<Server> server_;
};

} // namespace corvane::testing
