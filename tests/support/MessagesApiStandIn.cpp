/*
 * Plays the model's side of a conversation over HTTP. The server calls answer() for each request;
 * it turns away what it cannot serve, records the body of a message request, and lets message()
 * build the reply from that body alone, so the history the client sends decides which answer it
 * gets. A mutex guards the recorded bodies, which the handler appends to while a test may be
 * copying them.
 */
#include "tests/support/MessagesApiStandIn.hpp"

#include "tests/support/LoopbackHttpServer.hpp"

#include <mutex>
#include <string_view>
#include <utility>

namespace corvane::testing {

namespace http = boost::beast::http;
using Json = nlohmann::json;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// Searches the whole history, not just the last message: one tool result anywhere in it switches
// the answer to the closing text. Missing or differently shaped fields count as no result.
bool carriesToolResult(const Json& request) {
    const auto messages = request.find("messages");
    if (messages == request.end() || !messages->is_array())
        return false;
    for (const Json& message : *messages) {
        const auto content = message.find("content");
        // Content may also be a plain string, which holds no blocks.
        if (content == message.end() || !content->is_array())
            continue;
        for (const Json& block : *content) {
            const auto type = block.find("type");
            if (type != block.end() && *type == "tool_result")
                return true;
        }
    }
    return false;
}

std::string event(std::string_view name, const Json& data) {
    return LoopbackHttpServer::serverSentEvent(name, data.dump());
}

Response error(http::status status, std::string_view type, std::string_view message) {
    return LoopbackHttpServer::reply(
        status, "application/json",
        Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump());
}

// The answer to a message request: the tool call, or the text after a tool result; whole or as
// the stream of events that the client assembles.
Response message(const Json& request, const std::string& command, int number) {
    const bool callsTool = !carriesToolResult(request);
    const Json input = {{"command", command}, {"description", "Run the command the test asked for"}};
    // The number keeps ids distinct within one server: the third recorded request gets
    // "toolu_standin_3" and "msg_standin_3".
    Json block = callsTool ? Json{{"type", "tool_use"},
                                  {"id", "toolu_standin_" + std::to_string(number)},
                                  {"name", "Bash"},
                                  {"input", input}}
                           : Json{{"type", "text"}, {"text", MessagesApiStandIn::finalText}};
    const char* stopReason = callsTool ? "tool_use" : "end_turn";
    // Echoes the model the client asked for, when it named one.
    const auto model = request.find("model");
    Json whole = {{"id", "msg_standin_" + std::to_string(number)},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", model != request.end() ? *model : Json("stand-in")},
                  {"content", Json::array({block})},
                  {"stop_reason", stopReason},
                  {"stop_sequence", nullptr},
                  {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}};
    const auto stream = request.find("stream");
    if (stream == request.end() || *stream != true)
        return LoopbackHttpServer::reply(http::status::ok, "application/json", whole.dump());

    // A stream opens with the message as it is before any content: no blocks and no stop reason
    // yet. Later events supply both.
    Json start = whole;
    start["content"] = Json::array();
    start["stop_reason"] = nullptr;
    // The block is opened empty because the client appends the delta to it; left filled, the
    // content would arrive twice.
    Json emptyBlock = block;
    Json delta;
    if (callsTool) {
        emptyBlock["input"] = Json::object();
        // Tool input streams as JSON text inside a string, hence dump(); the single delta carries
        // all of it.
        delta = {{"type", "input_json_delta"}, {"partial_json", input.dump()}};
    } else {
        emptyBlock["text"] = "";
        delta = {{"type", "text_delta"}, {"text", MessagesApiStandIn::finalText}};
    }
    // The order is part of the protocol: a block is opened, filled and closed between the start of
    // the message and its stop.
    std::string events =
        event("message_start", {{"type", "message_start"}, {"message", start}}) +
        event("content_block_start",
              {{"type", "content_block_start"}, {"index", 0}, {"content_block", emptyBlock}}) +
        event("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}}) +
        event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
        event("message_delta", {{"type", "message_delta"},
                                {"delta", {{"stop_reason", stopReason}, {"stop_sequence", nullptr}}},
                                {"usage", {{"output_tokens", 1}}}}) +
        event("message_stop", {{"type", "message_stop"}});
    return LoopbackHttpServer::reply(http::status::ok, "text/event-stream", std::move(events));
}

} // namespace

// Answers on the server's thread; the test thread only reads what was received.
class MessagesApiStandIn::Server {
public:
    // The handler captures `this`, and requests may arrive as soon as http_ exists; being declared
    // last, it is constructed after the members that answer() uses.
    explicit Server(std::string command)
        : command_(std::move(command))
        , http_([this](const Request& request) { return answer(request); }) {}

    unsigned short port() const { return http_.port(); }

    // Copies under the lock, so the caller's list stays unchanged while more requests arrive.
    std::vector<Json> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    Response answer(const Request& request) {
        const std::string_view path = LoopbackHttpServer::path(request);
        if (request.method() != http::verb::post ||
            (path != "/v1/messages" && path != "/v1/messages/count_tokens"))
            return error(http::status::not_found, "not_found_error", "Not found");
        // With exceptions turned off, malformed JSON parses to a discarded value, which is no
        // object and so gets the 400 below.
        const Json body = Json::parse(request.body(), nullptr, false);
        if (!body.is_object())
            return error(http::status::bad_request, "invalid_request_error", "The body is not a JSON object");
        // Answered before the recording step, so token counts neither show up in requests() nor
        // use up a number.
        if (path == "/v1/messages/count_tokens")
            return LoopbackHttpServer::reply(http::status::ok, "application/json",
                                             Json{{"input_tokens", 1}}.dump());

        int number = 0;
        {
            // Appending and counting under one lock makes the number this request's one-based
            // position in the list, even if two requests overlap.
            const std::lock_guard lock(mutex_);
            requests_.push_back(body);
            number = static_cast<int>(requests_.size());
        }
        return message(body, command_, number);
    }

    const std::string command_;
    mutable std::mutex mutex_;
    std::vector<Json> requests_;
    // Last: it stops serving before the members its handler reads go away.
    LoopbackHttpServer http_;
};

MessagesApiStandIn::MessagesApiStandIn(std::string command)
    : server_(std::make_unique<Server>(std::move(command))) {}

// Defined here, where Server is a complete type, as the unique_ptr needs to delete it.
MessagesApiStandIn::~MessagesApiStandIn() = default;

std::string MessagesApiStandIn::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(server_->port());
}

std::vector<Json> MessagesApiStandIn::messageRequests() const {
    return server_->requests();
}

} // namespace corvane::testing
