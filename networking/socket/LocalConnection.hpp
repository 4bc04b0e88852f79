#pragma once

#include "networking/socket/Deadline.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// One accepted connection of a local socket server, as the coroutine that serves it sees it: the
// framing of SocketFraming with every read and write bounded by a timer, a wait for the client to go
// away, and a wait for the server to stop. Every wait can be cancelled. Used on its strand only,
// apart from serverStopped(). Failures are WireErrors, as in SocketFraming.
class LocalConnection {
public:
    using Strand = asio::strand<asio::any_io_executor>;

    // Takes over the descriptor, whose input and output run on the strand; `serverStopped` is the
    // server's flag, set once it stops. Throws WireError unavailable when the descriptor
    // cannot be taken over.
    LocalConnection(Strand strand, platform::FileDescriptor descriptor,
                    std::shared_ptr<const std::atomic<bool>> serverStopped);
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;

    const Strand& strand() const noexcept { return strand_; }
    // The connected socket, for looking at its peer.
    int descriptor() noexcept { return socket_.native_handle(); }

    // The body of one frame, as SocketFraming::readFrame reads it.
    asio::awaitable<std::string> readFrame(std::size_t limit, Deadline deadline);
    // The body of the frame the client sent, once it has all arrived before the deadline: all of
    // it but its last byte is read, which is looked at and left unread, so that closing the
    // connection then resets it (the client learns that its request was not taken). Nothing when
    // it has not arrived, when it announces a length of 0 or over `limit`, or when the client has
    // gone.
    asio::awaitable<std::optional<std::string>> peekFrame(std::size_t limit, Deadline deadline);
    // Writes one frame within `timeout`, as SocketFraming::writeFrame does.
    asio::awaitable<void>
    writeFrame(std::string body, std::size_t limit,
               std::chrono::steady_clock::duration timeout = SocketFraming::writeTimeout);

    // Completes once the client has closed its end or the connection broke. Bytes the client sent
    // meanwhile are left unread: only the end of the connection counts.
    asio::awaitable<void> peerGone();

    // Completes once the server has stopped; at once when it already has.
    asio::awaitable<void> serverStop();
    // Whether the server has stopped; may be asked from any thread.
    bool serverStopped() const noexcept { return serverStopped_->load(); }

    // The server's side: wakes every wait for the stop and, with `cutOff`, shuts the connection
    // down in both directions, so that pending reads and writes fail.
    void stop(bool cutOff);
    // Closes the connection; pending operations end.
    void close();

private:
    asio::awaitable<void> receiveFrame(std::size_t limit, std::string& body);
    asio::awaitable<void> receive(std::string& bytes);
    asio::awaitable<void> send(const std::string& bytes);

    Strand strand_;
    asio::local::stream_protocol::socket socket_;
    // Never expires: waits for the stop end when it is cancelled.
    asio::steady_timer stopEvent_;
    std::shared_ptr<const std::atomic<bool>> serverStopped_;
};

} // namespace corvane
