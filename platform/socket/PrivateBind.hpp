#pragma once

#include <sys/socket.h>

namespace corvane::platform {

// Binds a local socket so that its file is private (mode 0700 before any chmod) from the moment
// it exists: the bind runs under a umask of 077. The umask belongs to the whole process, so every
// change of it made here is serialised. False when bind failed; errno tells why.
bool bindPrivately(int socket, const sockaddr* address, socklen_t length) noexcept;

} // namespace corvane::platform
