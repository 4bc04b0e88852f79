/*
 * Locates the control socket under a home folder, checks its owner and type, and probes whether a
 * server is listening. accepts() runs the other steps in order: requireOwned() first, then
 * address(), then a connection to the resolved path.
 */
#include "networking/codex/CodexControlSocket.hpp"

#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace corvane::CodexControlSocket {

std::string path(std::string_view home) {
    std::string socket(home);
    if (!socket.ends_with('/'))
        socket += '/';
    return socket + "app-server-control/app-server-control.sock";
}

platform::FileStamp requireOwned(const std::string& path) {
    struct stat status {};
    // stat follows links, so the owner and type tested below are those of the socket, not of a
    // link to it.
    if (::stat(path.c_str(), &status) != 0)
        throw platform::lastSystemError("examine", path);
    if (status.st_uid != platform::realUserID() || !S_ISSOCK(status.st_mode))
        throw Refusal::unavailable("Codex control socket is not owned by this user");
    return platform::FileStamp::of(status);
}

std::string address(const std::string& path) {
    return platform::canonicalPath(path);
}

bool accepts(const std::string& path) noexcept {
    std::string target;
    try {
        requireOwned(path);
        target = address(path);
    } catch (...) {
        // Catches everything, since an exception leaving a noexcept function would end the
        // process.
        return false;
    }
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // A target that fills sun_path exactly is refused too: the last byte stays zero from the
    // initialisation and ends the path.
    if (target.size() >= sizeof(socketAddress.sun_path))
        return false;
    std::memcpy(socketAddress.sun_path, target.data(), target.size());
    // Never a wait: a full backlog answers EAGAIN at once.
    const platform::FileDescriptor descriptor(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return descriptor.valid() &&
           ::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&socketAddress),
                     sizeof(socketAddress)) == 0;
}

} // namespace corvane::CodexControlSocket
