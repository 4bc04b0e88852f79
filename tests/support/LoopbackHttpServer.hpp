#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::testing {

// A certificate chain and its private key, both PEM, that a server presents over TLS.
struct TlsIdentity {
    std::string certificateChain;
    std::string privateKey;
};

// An HTTP/1.1 server on 127.0.0.1 at a port the system picks, the common part of the stand-ins
// for the services that the real agent programs call. It serves on a thread of its own, in plain
// text or over TLS with the identity given, keeps connections alive as the client asks, and
// answers every request with what the handler returns. The handler runs on the server's thread.
class LoopbackHttpServer {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short port() const;

    // A whole answer with the body and its content type.
    static Response reply(boost::beast::http::status status, std::string_view contentType, std::string body);
    // One server-sent event of a streamed answer: its name and its data.
    static std::string serverSentEvent(std::string_view name, std::string_view data);
    // The request's path, without its query.
    static std::string_view path(const Request& request);

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace corvane::testing
