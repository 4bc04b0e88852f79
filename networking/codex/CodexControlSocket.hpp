#pragma once

#include "platform/files/FileStamp.hpp"

#include <string>
#include <string_view>

namespace corvane {

// The local control socket of the Codex desktop app's app-server, through which the desktop client
// reads the desktop's own conversations. On Linux the Codex command-line tool's app-server daemon
// stands in for the desktop app: it keeps a symbolic link at this path that names its socket in a
// private folder.
namespace CodexControlSocket {

// "app-server-control/app-server-control.sock" under the Codex home.
std::string path(std::string_view home);

// Makes sure the path leads, through its links, to a socket of this process's real user before
// a connection is made to it. Throws platform::FileError, as the system reported it, when the path
// or what it names cannot be found or examined, and Refusal (unavailable) "Codex
// control socket is not owned by this user" when it leads to anything but a socket of the real
// user. Gives the stamp of the socket it leads to, which a daemon started again makes anew.
platform::FileStamp requireOwned(const std::string& path);

// The address to connect to for the socket at the path: the socket's own path, the target of the
// link, with every link resolved. The link under a deep home can be longer than a socket address
// may be, which is why the daemon keeps the socket itself in a short path.
std::string address(const std::string& path);

// Whether a server takes connections there now: the path leads to a socket of the real user, as
// requireOwned() checks, and a connection to its address is made at once. The connection is made
// without waiting and closed at once: a server whose backlog is full, which would keep a
// connection waiting, does not take connections now. Never throws. It examines files, so it
// belongs on a thread that may block.
bool accepts(const std::string& path) noexcept;

} // namespace CodexControlSocket
} // namespace corvane
