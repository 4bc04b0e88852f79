#pragma once

#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// Who is at the other end of a connected local socket, as the kernel recorded it when the
// connection was made.
struct PeerCredentials {
    pid_t processID = 0;
    uid_t userID = 0; // effective user id
    gid_t groupID = 0;
};

// The credentials of the peer of a connected local socket, or nothing when the kernel cannot tell
// (not a connected local socket, or the query failed).
std::optional<PeerCredentials> peerCredentials(int descriptor) noexcept;

} // namespace corvane::platform
