/*
 * Answers HTTP requests on the loopback address through a handler. The constructor starts one
 * thread, on which a coroutine accepts connections and gives each a coroutine of its own; plain
 * and TLS connections share the same request loop. As that thread runs them all, handler calls
 * never overlap, and a slow one delays every connection.
 */
#include "tests/support/LoopbackHttpServer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>
#include <utility>

namespace corvane::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Failures arrive as the first tuple element instead of being thrown, so a dropped connection
// simply ends its coroutine.
constexpr auto noThrow = asio::as_tuple(asio::use_awaitable);
// The agents' requests carry whole conversations and tool descriptions.
constexpr std::uint64_t bodyLimit = 64 * 1024 * 1024;

// A null context is what makes accept() choose plain text.
std::unique_ptr<asio::ssl::context> tlsContext(const std::optional<TlsIdentity>& identity) {
    if (!identity)
        return nullptr;
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(identity->certificateChain));
    context->use_private_key(asio::buffer(identity->privateKey), asio::ssl::context::pem);
    return context;
}

} // namespace

class LoopbackHttpServer::Implementation {
public:
    // The acceptor listens once constructed, so clients may connect even before the thread runs.
    // Port 0 asks the system to choose, and the real number is read back.
    Implementation(Handler handler, const std::optional<TlsIdentity>& identity)
        : handler_(std::move(handler))
        , tls_(tlsContext(identity))
        , acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
        , port_(acceptor_.local_endpoint().port()) {
        // Queued before the thread starts, since run() returns at once when it has no work.
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Implementation() {
        // A handler call already under way finishes first; the join then ensures the thread no
        // longer uses the members when they are destroyed.
        io_.stop();
        thread_.join();
    }

    unsigned short port() const { return port_; }

private:
    asio::awaitable<void> accept() {
        for (;;) {
            auto [failure, socket] = co_await acceptor_.async_accept(noThrow);
            if (failure)
                co_return;
            if (tls_)
                asio::co_spawn(io_, serveTls(std::move(socket)), asio::detached);
            else
                asio::co_spawn(io_, servePlain(std::move(socket)), asio::detached);
        }
    }

    // This coroutine owns the stream, and stays suspended while serve() uses it by reference. A
    // failed handshake ends this connection only.
    asio::awaitable<void> serveTls(tcp::socket socket) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls_);
        if (auto [failure] = co_await stream.async_handshake(asio::ssl::stream_base::server, noThrow);
            failure)
            co_return;
        co_await serve(stream);
    }

    asio::awaitable<void> servePlain(tcp::socket socket) { co_await serve(socket); }

    template <class Stream>
    asio::awaitable<void> serve(Stream& stream) {
        // Outlives the parsers because a read may take in the start of the next request, which
        // must not be lost.
        boost::beast::flat_buffer buffer;
        for (;;) {
            // A parser handles a single message, so each request needs a new one.
            http::request_parser<http::string_body> parser;
            parser.body_limit(bodyLimit);
            if (auto [failure, size] = co_await http::async_read(stream, buffer, parser, noThrow); failure)
                co_return;
            const Request& request = parser.get();
            Response response = handler_(request);
            // Replaces whatever the handler chose, so the client's wish decides whether the loop
            // goes on.
            response.keep_alive(request.keep_alive());
            if (auto [failure, size] = co_await http::async_write(stream, response, noThrow);
                failure || !response.keep_alive())
                co_return;
        }
    }

    // Order matters: acceptor_ needs io_, and port_ reads acceptor_. In reverse, io_ goes before
    // tls_, so connections left in it are destroyed while their TLS context still exists.
    const Handler handler_;
    const std::unique_ptr<asio::ssl::context> tls_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    const unsigned short port_;
    std::thread thread_;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : implementation_(std::make_unique<Implementation>(std::move(handler), tls)) {}

// Defined here, where Implementation is complete, as unique_ptr needs to delete it.
LoopbackHttpServer::~LoopbackHttpServer() = default;

unsigned short LoopbackHttpServer::port() const {
    return implementation_->port();
}

LoopbackHttpServer::Response LoopbackHttpServer::reply(http::status status, std::string_view contentType,
                                                       std::string body) {
    // 11 is Beast's number for HTTP/1.1.
    Response response(status, 11);
    response.set(http::field::content_type, contentType);
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it must come after the body is assigned.
    response.prepare_payload();
    return response;
}

// The data must be a single line, as a line break would start another field; the blank line ends
// the event.
std::string LoopbackHttpServer::serverSentEvent(std::string_view name, std::string_view data) {
    return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

std::string_view LoopbackHttpServer::path(const Request& request) {
    const std::string_view target = request.target();
    // "/a?b=1" gives "/a"; without a "?" the whole target is returned. The view points into the
    // request and must not outlive it.
    return target.substr(0, target.find('?'));
}

} // namespace corvane::testing
