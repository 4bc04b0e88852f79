#pragma once

#include "networking/socket/Deadline.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>

// The local stream sockets both links use. Every socket made here is set up the same way: a local
// (AF_UNIX) stream socket, closed on exec, and never raising SIGPIPE. Linux has no per-socket
// option for the last point, so every send passes MSG_NOSIGNAL and both programs ignore SIGPIPE.
namespace corvane {

// The address of a socket file; built by SocketFraming::address.
struct LocalSocketAddress {
    sockaddr_un storage{};

    const sockaddr* data() const noexcept { return reinterpret_cast<const sockaddr*>(&storage); }
    socklen_t size() const noexcept { return sizeof storage; }
};

// A new unconnected socket. Throws WireError unavailable when none can be made.
platform::FileDescriptor openLocalSocket();

// A blocking socket connected to the address. A listener whose backlog is full holds the caller
// in the kernel until it accepts, at most until the deadline (timeout); a refused or missing
// socket fails at once (unavailable).
platform::FileDescriptor connectLocalSocket(const LocalSocketAddress& address, Deadline deadline);

// The same for the socket file at a path of any length: it is reached through its folder, opened
// for the call. A folder that cannot be opened fails as a missing socket does (unavailable).
platform::FileDescriptor connectLocalSocket(const std::filesystem::path& socket, Deadline deadline);

// Whether the server closed the connection with what the client wrote still unread, as a full
// server turns a client away: the kernel then resets the connection, while a server that read
// and went away ends it plainly. Waits until something can be read, the connection ends or the
// deadline passes; reads nothing.
bool closedUnread(const platform::FileDescriptor& connection, Deadline deadline);

// Whether the peer of a connected socket runs as this process's effective user; false when the
// kernel cannot tell.
bool peerIsCurrentUser(int connection) noexcept;

} // namespace corvane
