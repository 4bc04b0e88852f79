#include "networking/codex/CodexControlSocket.hpp"

#include "domain/work/ContinuationFailure.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"

#include <sys/stat.h>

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

} // namespace corvane::CodexControlSocket
