#include "networking/codex/CodexControlSocket.hpp"

#include "domain/work/ContinuationFailure.hpp"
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

void requireOwned(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw platform::lastSystemError("examine", path);
    if (status.st_uid != platform::realUserID() || !S_ISSOCK(status.st_mode))
        throw ContinuationFailure::unavailable("Codex control socket is not owned by this user");
}

bool accepts(const std::string& path) noexcept {
    try {
        requireOwned(path);
    } catch (...) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const platform::FileDescriptor descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return descriptor.valid() &&
           ::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

} // namespace corvane::CodexControlSocket
