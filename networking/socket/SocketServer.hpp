#pragma once

#include "networking/socket/SocketFraming.hpp"
#include "networking/socket/SocketListener.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace corvane {

namespace asio = boost::asio;

class LocalConnection;

// The bounds of a local socket server's waits.
struct ServerTimeouts {
    // How long a client may take to send its one message.
    std::chrono::steady_clock::duration request = std::chrono::seconds(2);
    // How long stopAndWait() waits for the listener and every connection to close.
    std::chrono::steady_clock::duration drain = std::chrono::seconds(5);
    // How long writing one reply may take. A client that does not read its reply within it is cut
    // off: its connection is closed, which frees its place and the reply it was sent.
    std::chrono::steady_clock::duration reply = SocketFraming::writeTimeout;
};

// What the local socket servers (hook and control) share. Connections are accepted as they
// arrive, without polling; each admitted connection is served by a coroutine of its own on a
// strand over the executor, at most `maximumClients` at once; a connection beyond them is closed
// unread, at once or, when the server turns connections away, once `turnAway` has looked at it.
// The owner stops the server at once and can await the listener and every connection closing.
//
// Connections may outlive this object: each holds what it needs of the server. Whatever `serve`
// uses must stay valid until stopAndWait() has returned.
class SocketServer {
public:
    // What stop() does to connections that are still being served.
    enum class OnStop {
        keepClients, // they run to their end; the serving code watches the stop itself
        cutClients,  // they are shut down in both directions, so pending reads and writes fail
    };

    // Serves one connection; what it throws is dropped and ends the connection, which is closed
    // once it returns.
    using Serve = std::function<asio::awaitable<void>(LocalConnection&)>;
    // Sets up the listener on the given executor; called once by start().
    using OpenListener = std::function<SocketListener(const asio::any_io_executor&)>;

    // `turnAway`, when given, looks at a connection that came while every place was taken,
    // without taking one: it must leave what the client sent unread, so that the client is told
    // it was turned away. At most `maximumClients` connections are turned away at once; one
    // beyond them is closed at once.
    SocketServer(const asio::any_io_executor& executor, std::size_t maximumClients, OnStop onStop,
                 std::chrono::steady_clock::duration drainTimeout, Serve serve, Serve turnAway = nullptr);
    // Stops the server; the listener and the connections close on the executor.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Opens the listener and starts accepting. A server starts at most once, even when opening
    // failed: a second start(), or one after stop(), throws WireError unavailable. What
    // `open` throws is passed on.
    void start(const OpenListener& open);

    // Marks the server stopped and returns at once; the listener closes, and the connections are
    // told, on the executor. May be called from any thread.
    void stop();

    // stop(), then waits until the listener is closed and no client remains; throws
    // WireError timeout when that has not happened within the drain time-out.
    asio::awaitable<void> stopAndWait();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane
