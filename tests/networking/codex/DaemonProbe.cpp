/*
 * Talks to a server on a Unix domain socket in two ways: as raw bytes and as a WebSocket client
 * exchanging JSON messages. The raw path sends one JSON line without any handshake and collects
 * whatever comes back until the stream ends. The WebSocket path connects and upgrades in the
 * constructor, then matches replies to requests by id. All socket calls block, so one probe
 * handles one request at a time.
 */
#include "tests/networking/codex/DaemonProbe.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <sys/socket.h>
#include <sys/time.h>

namespace corvane::testing {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using Socket = asio::local::stream_protocol::socket;

namespace {

// A connected socket whose reads give up after five seconds.
void connectWithTimeout(Socket& socket, const std::filesystem::path& path) {
    socket.connect(asio::local::stream_protocol::endpoint(path.string()));
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

} // namespace

const std::string initializeLine =
    R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"probe","version":"1"}}})"
    "\n";

// The closing empty line ends the HTTP headers; without it a server would keep waiting for more.
const std::string upgradeRequest = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
                                   "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

std::string replyToJSONLine(const std::filesystem::path& path) {
    asio::io_context io;
    Socket socket(io);
    connectWithTimeout(socket, path);
    asio::write(socket, asio::buffer(initializeLine));
    std::string reply;
    char buffer[4096];
    boost::system::error_code error;
    // A failed read reports zero bytes, so the append after it adds nothing and the loop then
    // stops.
    while (!error) {
        const std::size_t count = socket.read_some(asio::buffer(buffer), error);
        reply.append(buffer, count);
    }
    // End of stream and a reset both count as the peer hanging up. Any other error is appended to
    // the bytes already received, so "abc" becomes "abc[no end: ...]".
    if (error != asio::error::eof && error != asio::error::connection_reset)
        reply += "[no end: " + error.message() + "]";
    return reply;
}

ProgramRun runProxy(const std::filesystem::path& codex, const std::filesystem::path& socket,
                    std::map<std::string, std::string> environment, std::string input,
                    const std::filesystem::path& scratch) {
    return runProgram(codex,
                      ProgramOptions{.arguments = {"app-server", "proxy", "--sock", socket.string()},
                                     .environment = std::move(environment),
                                     .standardInput = std::move(input),
                                     .timeLimit = std::chrono::seconds(30)},
                      scratch);
}

// The context is declared first because the stream is built on it and must be destroyed before it.
struct DaemonProbe::Connection {
    asio::io_context io;
    websocket::stream<Socket> socket{io};
};

DaemonProbe::DaemonProbe(const std::filesystem::path& path)
    : connection_(std::make_unique<Connection>()) {
    connectWithTimeout(connection_->socket.next_layer(), path);
    connection_->socket.handshake("localhost", "/");
    connection_->socket.text(true);
}

// Defaulted here because destroying the owned Connection needs its complete type.
DaemonProbe::~DaemonProbe() = default;

nlohmann::json DaemonProbe::request(const std::string& method, const nlohmann::json& params) {
    const int id = nextID_++;
    connection_->socket.write(
        asio::buffer(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump()));
    // Messages without an id yield null and never match, so notifications and replies to other ids
    // are dropped.
    for (;;) {
        boost::beast::flat_buffer buffer;
        connection_->socket.read(buffer);
        nlohmann::json message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
        if (message.value("id", nlohmann::json()) == id)
            return message;
    }
}

// Carries no id, so there is no reply to wait for.
void DaemonProbe::notify(const std::string& method) {
    connection_->socket.write(asio::buffer(nlohmann::json{{"method", method}}.dump()));
}

} // namespace corvane::testing
