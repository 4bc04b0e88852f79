/*
 * Opens and connects local stream sockets for callers that block, and answers two questions about
 * a connected one: whether the other end dropped it with input unread, and whether the peer is the
 * same user. Connecting by path goes through an open folder to the connect by address, which
 * retries until the deadline.
 */
#include "networking/socket/LocalSocket.hpp"

#include "domain/core/WireError.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "networking/socket/SocketTimeout.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>

namespace corvane {

using platform::FileDescriptor;

FileDescriptor openLocalSocket() {
    // Setting close-on-exec in the same call leaves no moment in which a child started by another
    // thread could inherit the socket.
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw WireError(WireError::unavailable);
    return socket;
}

FileDescriptor connectLocalSocket(const LocalSocketAddress& address, Deadline deadline) {
    FileDescriptor socket = openLocalSocket();
    {
        // Linux makes a blocking connect to a listener whose backlog is full wait for room, for as
        // long as the send time-out allows, and then fail with EAGAIN.
        SocketTimeout sendTimeout(socket, SO_SNDTIMEO);
        for (;;) {
            // Each round gets only the time still left, so interruptions cannot add up past the
            // deadline.
            if (!sendTimeout.until(deadline))
                throw WireError(WireError::timeout);
            if (::connect(socket.get(), address.data(), address.size()) == 0)
                break;
            if (errno != EAGAIN && errno != EINTR)
                throw WireError(WireError::unavailable);
        }
    }
    return socket;
}

FileDescriptor connectLocalSocket(const std::filesystem::path& socket, Deadline deadline) {
    std::error_code error;
    const FileDescriptor folder = FileDescriptor::open(socket.has_parent_path() ? socket.parent_path() : ".",
                                                       O_PATH | O_DIRECTORY, 0, error);
    if (!folder)
        throw WireError(WireError::unavailable);
    // The folder must stay open until connect returns, because the address goes through its
    // descriptor.
    return connectLocalSocket(SocketFraming::address(folder, socket.filename().native()), deadline);
}

bool closedUnread(const FileDescriptor& connection, Deadline deadline) {
    pollfd watched{.fd = connection.get(), .events = POLLIN, .revents = 0};
    for (;;) {
        // Rounding up keeps the last fraction: 0.4 ms left becomes a wait of 1 ms, not 0, which
        // would give up early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    char first = 0;
    const ssize_t peeked = ::recv(connection.get(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    // A plain close gives 0 and waiting data gives 1; both mean false.
    return peeked < 0 && errno == ECONNRESET;
}

bool peerIsCurrentUser(int connection) noexcept {
    const auto peer = platform::peerCredentials(connection);
    return peer && peer->userID == platform::currentUserID();
}

} // namespace corvane
