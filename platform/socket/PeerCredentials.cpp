/*
 * Asks the kernel through SO_PEERCRED for the peer's process, user and group.
 */
#include "platform/socket/PeerCredentials.hpp"

#include <sys/socket.h>

namespace corvane::platform {

std::optional<PeerCredentials> peerCredentials(int descriptor) noexcept {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A shorter answer would leave trailing fields at zero, and user 0 is root.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

} // namespace corvane::platform
