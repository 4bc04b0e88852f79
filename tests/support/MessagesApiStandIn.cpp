#include "tests/support/MessagesApiStandIn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace corvane::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Json = nlohmann::json;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);
// Claude Code's requests carry the whole conversation and the tool descriptions.
constexpr std::uint64_t bodyLimit = 64 * 1024 * 1024;

bool carriesToolResult(const Json& request) {
    const auto messages = request.find("messages");
    if (messages == request.end() || !messages->is_array())
        return false;
    for (const Json& message : *messages) {
        const auto content = message.find("content");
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
    return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

Response reply(http::status status, std::string_view contentType, std::string body) {
    Response response(status, 11);
    response.set(http::field::content_type, contentType);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

Response error(http::status status, std::string_view type, std::string_view message) {
    return reply(status, "application/json",
                 Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump());
}

// The answer to a message request: the tool call, or the text after a tool result; whole or as
// the stream of events that the client assembles.
Response message(const Json& request, const std::string& command, int number) {
    const bool callsTool = !carriesToolResult(request);
    const Json input = {{"command", command}, {"description", "Run the command the test asked for"}};
    Json block = callsTool ? Json{{"type", "tool_use"},
                                  {"id", "toolu_standin_" + std::to_string(number)},
                                  {"name", "Bash"},
                                  {"input", input}}
                           : Json{{"type", "text"}, {"text", MessagesApiStandIn::finalText}};
    const char* stopReason = callsTool ? "tool_use" : "end_turn";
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
        return reply(http::status::ok, "application/json", whole.dump());

    Json start = whole;
    start["content"] = Json::array();
    start["stop_reason"] = nullptr;
    Json emptyBlock = block;
    Json delta;
    if (callsTool) {
        emptyBlock["input"] = Json::object();
        delta = {{"type", "input_json_delta"}, {"partial_json", input.dump()}};
    } else {
        emptyBlock["text"] = "";
        delta = {{"type", "text_delta"}, {"text", MessagesApiStandIn::finalText}};
    }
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
    return reply(http::status::ok, "text/event-stream", std::move(events));
}

} // namespace

// Serves on its own thread; the test thread only reads what was received.
class MessagesApiStandIn::Server {
public:
    explicit Server(std::string command)
        : command_(std::move(command))
        , acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
        , port_(acceptor_.local_endpoint().port()) {
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Server() {
        io_.stop();
        thread_.join();
    }

    unsigned short port() const { return port_; }

    std::vector<Json> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    asio::awaitable<void> accept() {
        for (;;) {
            auto [failure, socket] = co_await acceptor_.async_accept(noThrow);
            if (failure)
                co_return;
            asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(bodyLimit);
            if (auto [failure, size] = co_await http::async_read(socket, buffer, parser, noThrow); failure)
                co_return;
            const Request& request = parser.get();
            Response response = answer(request);
            response.keep_alive(request.keep_alive());
            if (auto [failure, size] = co_await http::async_write(socket, response, noThrow);
                failure || !response.keep_alive())
                co_return;
        }
    }

    Response answer(const Request& request) {
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        if (request.method() != http::verb::post ||
            (path != "/v1/messages" && path != "/v1/messages/count_tokens"))
            return error(http::status::not_found, "not_found_error", "Not found");
        const Json body = Json::parse(request.body(), nullptr, false);
        if (!body.is_object())
            return error(http::status::bad_request, "invalid_request_error", "The body is not a JSON object");
        if (path == "/v1/messages/count_tokens")
            return reply(http::status::ok, "application/json", Json{{"input_tokens", 1}}.dump());

        int number = 0;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(body);
            number = static_cast<int>(requests_.size());
        }
        return message(body, command_, number);
    }

    const std::string command_;
    mutable std::mutex mutex_;
    std::vector<Json> requests_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    const unsigned short port_;
    std::thread thread_;
};

MessagesApiStandIn::MessagesApiStandIn(std::string command)
    : server_(std::make_unique<Server>(std::move(command))) {}

MessagesApiStandIn::~MessagesApiStandIn() = default;

std::string MessagesApiStandIn::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(server_->port());
}

std::vector<Json> MessagesApiStandIn::messageRequests() const {
    return server_->requests();
}

} // namespace corvane::testing
