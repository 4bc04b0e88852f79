#pragma once

#include "networking/socket/LocalSocket.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileLock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane {

namespace asio = boost::asio;

// A listening local socket that one server at a time serves, guarded by a lock file beside it.
// The caller has checked that the folder holding both is private to the user. While the object
// lives it holds the lock; destroying it closes the socket, removes the socket file and only then
// releases the lock, so a second server never removes a socket file that is in use.
//
// It waits for connections on an executor; like any Asio object it is used from one strand.
class SocketListener {
public:
    static constexpr int backlog = 16;

    // Takes the lock file's exclusive lock, replaces whatever is at the socket path (a stale file
    // of a server that ended without removing it), binds the socket with mode 0600 and listens.
    // Throws WireError unavailable when another server holds the lock, when the lock file
    // cannot be opened, or when the socket cannot be made, bound, restricted or listened on.
    SocketListener(const asio::any_io_executor& executor, const LocalSocketAddress& address,
                   std::filesystem::path path, const std::filesystem::path& lockPath);
    // The same for a socket and a lock file named inside a folder held open (the object keeps the
    // descriptor): every step reaches the folder that was opened, whatever its path, and the
    // path may be of any length.
    SocketListener(const asio::any_io_executor& executor, platform::FileDescriptor folder,
                   std::string_view socketName, std::string_view lockName);
    ~SocketListener();
    SocketListener(SocketListener&&) noexcept = default;
    SocketListener& operator=(SocketListener&&) = delete;

    // Waits until a connection is pending and accepts it: a blocking descriptor, closed on exec.
    // An invalid descriptor when the pending connection went away or accepting failed. A
    // cancelled wait throws boost::system::system_error (operation_aborted).
    asio::awaitable<platform::FileDescriptor> accept();

private:
    // Where the socket and its lock are: paths through the folder's descriptor when there is one.
    struct Place {
        platform::FileDescriptor folder;
        LocalSocketAddress address;
        std::filesystem::path socket;
        std::filesystem::path lock;
    };
    static Place inside(platform::FileDescriptor folder, std::string_view socketName,
                        std::string_view lockName);
    SocketListener(const asio::any_io_executor& executor, Place place);

    platform::FileDescriptor folder_;        // outlives every use of the paths below
    std::optional<platform::FileLock> lock_; // released after the socket file is gone
    std::filesystem::path path_;
    asio::local::stream_protocol::acceptor acceptor_;
};

} // namespace corvane
