/*
 * Serves one accepted socket by turning asio operations into coroutines that read, peek at or
 * write a length-prefixed frame. The frame calls build on small helpers that move a whole buffer
 * or throw a WireError, and each such step is raced against a timer. The waits for a hang-up and
 * for the server's stop have no timer: they end by their event or by cancellation. The stop
 * combines a shared flag with a timer whose cancellation wakes the waiters, so the flag has to be
 * set before the wake-up.
 */
#include "networking/socket/LocalConnection.hpp"

#include "domain/core/WireError.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <exception>
#include <sys/socket.h>
#include <utility>

namespace corvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

[[noreturn]] void fail(WireError::Kind kind) {
    throw WireError(kind);
}

// Runs the operation unless the deadline comes first: then it is cancelled, awaited, and the
// result is WireError timeout.
asio::awaitable<void> beforeDeadline(asio::awaitable<void> operation, Deadline deadline) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, deadline);
    // The group cancels the loser but completes only when both have ended. The operation can
    // therefore hold references to its caller's buffers, which are not destroyed under it.
    const auto [order, error, timerError] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(operation), asio::deferred), timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    // Index 1 is the timer. If it finished first, the operation's own outcome is dropped, even a
    // success that arrived during the cancellation.
    if (order[0] == 1)
        fail(WireError::timeout);
    if (error)
        std::rethrow_exception(error);
}

bool transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

LocalConnection::LocalConnection(Strand strand, platform::FileDescriptor descriptor,
                                 std::shared_ptr<const std::atomic<bool>> serverStopped)
    : strand_(std::move(strand))
    , socket_(strand_)
    , stopEvent_(strand_, SteadyClock::time_point::max())
    , serverStopped_(std::move(serverStopped)) {
    boost::system::error_code error;
    socket_.assign(asio::local::stream_protocol(), descriptor.get(), error);
    if (error)
        fail(WireError::unavailable);
    // Ownership is given up only once the socket has taken the descriptor, so a failed assign
    // leaves it with its first owner.
    descriptor.release();
}

asio::awaitable<std::string> LocalConnection::readFrame(std::size_t limit, Deadline deadline) {
    // Without this check, a read whose bytes are already waiting could still win the race against
    // an expired timer.
    if (SteadyClock::now() >= deadline)
        fail(WireError::timeout);
    std::string body;
    co_await beforeDeadline(receiveFrame(limit, body), deadline);
    co_return body;
}

asio::awaitable<std::optional<std::string>> LocalConnection::peekFrame(std::size_t limit, Deadline deadline) {
    // Everything but the frame's last byte is read, so that a frame larger than the socket's
    // buffer arrives whole; the last byte is looked at and left unread.
    std::string prefix(SocketFraming::prefixSize, '\0');
    std::string body;
    try {
        co_await beforeDeadline(receive(prefix), deadline);
        // A length of 0 has already thrown, so the subtraction cannot wrap. For a length of 5,
        // four bytes are read here and the fifth is peeked at below; for a length of 1, the body
        // stays empty.
        body.assign(SocketFraming::bodyLength(prefix, limit) - 1, '\0');
        co_await beforeDeadline(receive(body), deadline);
        for (;;) {
            co_await beforeDeadline(socket_.async_wait(asio::socket_base::wait_read, asio::use_awaitable),
                                    deadline);
            char last = 0;
            const ssize_t got = ::recv(socket_.native_handle(), &last, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 1) {
                body.push_back(last);
                co_return body;
            }
            // A result of 0 means the client hung up before the last byte. Only a passing error
            // leads to another wait.
            if (!(got < 0 && transient(errno)))
                co_return std::nullopt;
        }
    } catch (const WireError&) {
        co_return std::nullopt;
    }
}

asio::awaitable<void> LocalConnection::writeFrame(std::string body, std::size_t limit,
                                                  SteadyClock::duration timeout) {
    // An oversized body throws here, before anything is sent. The bytes live in this coroutine
    // until the send has ended.
    const std::string bytes = SocketFraming::frame(body, limit);
    co_await beforeDeadline(send(bytes), SteadyClock::now() + timeout);
}

asio::awaitable<void> LocalConnection::peerGone() {
    for (;;) {
        co_await socket_.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
        char byte = 0;
        const ssize_t got = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Readable can also mean closed: 0 is the end of the stream, and a lasting error counts as
        // gone too.
        if (got == 0 || (got < 0 && !transient(errno)))
            co_return;
        if (got > 0) {
            // Unread bytes keep the socket readable; from now on only a hang-up or an error ends
            // the wait. Linux reports a hang-up once the peer has closed its end.
            co_await socket_.async_wait(asio::socket_base::wait_error, asio::use_awaitable);
            co_return;
        }
    }
}

asio::awaitable<void> LocalConnection::serverStop() {
    // Cancelling the timer wakes only waits already begun, so a stop that came earlier has to be
    // seen in the flag.
    if (serverStopped())
        co_return;
    co_await stopEvent_.async_wait(asio::as_tuple(asio::use_awaitable));
    // The timer never expires: it was cancelled by the stop, or this wait was cancelled.
    if (!serverStopped())
        throw boost::system::system_error(asio::error::operation_aborted);
}

void LocalConnection::stop(bool cutOff) {
    stopEvent_.cancel();
    if (cutOff) {
        boost::system::error_code ignored;
        // Shutting down keeps the descriptor open, so its number cannot be reused while coroutines
        // still refer to it.
        socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    }
}

void LocalConnection::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    // Waiters for the stop wake as well; if the flag is not set, they end with operation_aborted.
    stopEvent_.cancel();
}

asio::awaitable<void> LocalConnection::receiveFrame(std::size_t limit, std::string& body) {
    std::string prefix(SocketFraming::prefixSize, '\0');
    co_await receive(prefix);
    // The length is checked against the limit before the body is allocated, so a peer cannot make
    // this reserve more than that.
    body.assign(SocketFraming::bodyLength(prefix, limit), '\0');
    co_await receive(body);
}

asio::awaitable<void> LocalConnection::receive(std::string& bytes) {
    const auto [error, count] =
        co_await asio::async_read(socket_, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    // The string's size sets how much is read, so an early close is an error. A cancelled read
    // also ends here, and beforeDeadline then reports the timeout instead.
    if (error)
        fail(WireError::unavailable);
}

asio::awaitable<void> LocalConnection::send(const std::string& bytes) {
    const auto [error, count] =
        co_await asio::async_write(socket_, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    if (error)
        fail(WireError::unavailable);
}

} // namespace corvane
