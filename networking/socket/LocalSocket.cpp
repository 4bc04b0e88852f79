#include "networking/socket/LocalSocket.hpp"

#include "domain/hook/HookWireError.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>

namespace corvane {
namespace {

using platform::FileDescriptor;
using namespace std::chrono_literals;

FileDescriptor openSocket(int extraFlags) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0));
    if (!socket)
        throw HookWireError(HookWireError::unavailable);
    return socket;
}

int millisecondsUntil(Deadline deadline) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(remaining.count(), 0, 1000));
}

// A connection the kernel completes in the background: wait until it is writable, then ask how
// it ended.
void awaitConnection(const FileDescriptor& socket, Deadline deadline) {
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw HookWireError(HookWireError::timeout);
        pollfd entry{socket.get(), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR)
            throw HookWireError(HookWireError::unavailable);
        if (ready > 0)
            break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        throw HookWireError(HookWireError::unavailable);
    }
}

void makeBlocking(const FileDescriptor& socket) {
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw HookWireError(HookWireError::unavailable);
    }
}

} // namespace

FileDescriptor openLocalSocket() {
    return openSocket(0);
}

FileDescriptor connectLocalSocket(const LocalSocketAddress& address, Deadline deadline) {
    FileDescriptor socket = openSocket(SOCK_NONBLOCK);
    while (::connect(socket.get(), address.data(), address.size()) != 0) {
        if (errno == EINPROGRESS || errno == EINTR) {
            awaitConnection(socket, deadline);
            break;
        }
        // Linux answers a non-blocking connect to a listener whose backlog is full with EAGAIN
        // and no pending connection, so the attempt is repeated until the deadline.
        if (errno != EAGAIN)
            throw HookWireError(HookWireError::unavailable);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw HookWireError(HookWireError::timeout);
        std::this_thread::sleep_for(std::min<Deadline::duration>(deadline - now, 10ms));
    }
    makeBlocking(socket);
    return socket;
}

FileDescriptor acceptLocalConnection(const FileDescriptor& listener) noexcept {
    // Unlike the listener, an accepted socket starts blocking: Linux does not pass O_NONBLOCK on.
    return FileDescriptor(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool peerIsCurrentUser(const FileDescriptor& connection) noexcept {
    const auto peer = platform::peerCredentials(connection.get());
    return peer && peer->userID == platform::currentUserID();
}

} // namespace corvane
