#include "networking/codex/CodexDaemonConnection.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "networking/codex/CodexAnswerReader.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <optional>
#include <poll.h>
#include <string_view>
#include <utility>

namespace corvane {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Socket = asio::local::stream_protocol::socket;

struct CodexDaemonConnection::Stream {
    explicit Stream(const asio::any_io_executor& executor)
        : websocket(executor) {
        websocket.read_message_max(CodexAnswerReader::bufferLimit);
        // Called inside a read for every ping, pong and close; past the limit the connection is
        // shut down, so that the pong the read would write next fails and the read ends.
        websocket.control_callback([this](websocket::frame_type, beast::string_view) {
            if (++controlFrames > controlFrameLimit && !flooded) {
                flooded = true;
                shutDown();
            }
        });
    }

    Socket& socket() { return websocket.next_layer(); }

    void shutDown() {
        boost::system::error_code ignored;
        socket().shutdown(Socket::shutdown_both, ignored);
    }

    // Reads one whole message into `buffer` a step at a time: each step takes in part of one
    // frame at most, so a message in many small fragments costs as many steps. The wait for one
    // answer may take fragmentLimit steps that each brought fewer than smallReadBytes; past that
    // the connection is shut down. A message read in large pieces costs no such steps.
    asio::awaitable<void> readMessage() {
        do {
            const std::size_t before = buffer.size();
            co_await websocket.async_read_some(buffer, CodexAnswerReader::bufferLimit, asio::use_awaitable);
            if (buffer.size() - before < smallReadBytes && ++fragments > fragmentLimit) {
                flooded = true;
                shutDown();
                throw DataFault(DataFault::invalid);
            }
        } while (!websocket.is_message_done());
    }

    websocket::stream<Socket> websocket;
    beast::flat_buffer buffer;     // the message last read
    std::size_t controlFrames = 0; // since the wait for the current answer began
    std::size_t fragments = 0;     // read steps since the wait for the current answer began
    bool flooded = false;          // the daemon sent more frames than one wait allows
    bool interrupted = false;      // interrupt() was called
};

namespace {

// What a failure to connect becomes: a cancellation stays a cancellation and a refusal of the
// peer stays itself; everything else, an interruption included, means nobody serves the socket
// as a daemon should.
std::exception_ptr connectionFailure(const std::exception_ptr& failure, bool interrupted) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted && !interrupted)
            return failure;
    } catch (const Refusal&) {
        return failure;
    } catch (...) {
    }
    return std::make_exception_ptr(Refusal::unavailable("Codex control socket does not accept connections"));
}

} // namespace

CodexDaemonConnection::CodexDaemonConnection(const asio::any_io_executor& executor)
    : stream_(std::make_unique<Stream>(executor)) {}

CodexDaemonConnection::~CodexDaemonConnection() = default;

asio::awaitable<void> CodexDaemonConnection::open(std::string path) {
    Stream& stream = *stream_;
    std::exception_ptr failure;
    try {
        co_await stream.socket().async_connect(asio::local::stream_protocol::endpoint(path),
                                               asio::use_awaitable);
        // The link may have been replaced since it was checked: the peer itself must be the user's.
        const std::optional<platform::PeerCredentials> peer =
            platform::peerCredentials(stream.socket().native_handle());
        if (!peer || peer->userID != platform::realUserID())
            throw Refusal::unavailable("Codex control socket is not owned by this user");
        co_await stream.websocket.async_handshake("localhost", "/", asio::use_awaitable);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(connectionFailure(failure, stream.interrupted));
    stream.websocket.text(true);
}

bool CodexDaemonConnection::running() const {
    Socket& socket = stream_->socket();
    if (stream_->interrupted || !stream_->websocket.is_open() || !socket.is_open())
        return false;
    // Only the end of the daemon's side (or an error) is asked for: unread messages do not count.
    pollfd descriptor{.fd = socket.native_handle(), .events = POLLRDHUP, .revents = 0};
    return ::poll(&descriptor, 1, 0) == 0;
}

asio::awaitable<void> CodexDaemonConnection::write(const json::Json& message) {
    const std::string text = json::write(message);
    co_await stream_->websocket.async_write(asio::buffer(text), asio::use_awaitable);
}

asio::awaitable<CodexAnswer> CodexDaemonConnection::answer(std::int64_t id) {
    Stream& stream = *stream_;
    stream.controlFrames = 0;
    stream.fragments = 0;
    for (;;) {
        stream.buffer.clear();
        std::optional<boost::system::error_code> failure;
        try {
            co_await stream.readMessage();
        } catch (const boost::system::system_error& error) {
            failure = error.code();
        }
        if (failure) {
            if (stream.flooded)
                throw DataFault(DataFault::invalid);
            if (*failure == asio::error::operation_aborted && !stream.interrupted)
                throw boost::system::system_error(*failure);
            if (*failure == websocket::error::message_too_big)
                throw DataFault(DataFault::tooLarge);
            throw Refusal::unavailable("Codex connection closed");
        }
        if (!stream.websocket.got_text())
            throw DataFault(DataFault::invalid);
        const auto data = stream.buffer.cdata();
        const std::string_view message(static_cast<const char*>(data.data()), data.size());
        if (std::optional<CodexAnswer> answer = CodexAnswer::from(message, id))
            co_return std::move(*answer);
    }
}

void CodexDaemonConnection::interrupt() {
    stream_->interrupted = true;
    stream_->shutDown();
    // A connection still being made, or a wait the shutdown does not end, ends here.
    boost::system::error_code ignored;
    stream_->socket().cancel(ignored);
}

asio::awaitable<void> CodexDaemonConnection::stop() {
    interrupt();
    boost::system::error_code ignored;
    stream_->socket().close(ignored);
    co_return;
}

} // namespace corvane
