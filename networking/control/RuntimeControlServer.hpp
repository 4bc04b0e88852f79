#pragma once

#include "domain/worker/EncodedSnapshot.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "networking/control/ControlPeer.hpp"
#include "networking/socket/SocketServer.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane {

// The running Corvane's end of the control socket ("control.sock" in the "run" folder). The
// headless client connects, sends one WorkerCommand and waits for one ControlReply: the snapshot
// the handler returned, or the sentence saying why there is none. A snapshot over the frame limit
// is replaced by the sentence saying so and what the command did (CommandResult).
//
// Only authenticated peers are served (by default another run of this program by this user, and
// another copy of it with the dashboard request alone: ControlAccess), at most 16 at once; a
// client has 2 s to send its command, and as long as it waits for the reply (replyTimeout) to read
// it: a client that has not read its reply by then is cut off, so that no reply is held for a
// client that never reads it. Once stop() was called no reply is written. Each connection is
// served by a coroutine of its own on a strand over the executor, so the handler may run
// concurrently for several clients. Connections may outlive this object; whatever the handler
// uses must stay valid until stopAndWait() has returned.
class RuntimeControlServer final {
public:
    // Performs one command and answers the snapshot with its text, which the reply carries as it
    // is; may throw (the error's what() becomes the reply's issue). A stop does not cancel it: the
    // connection ends once it has.
    using Handler = std::function<boost::asio::awaitable<EncodedSnapshot>(WorkerCommand)>;
    // What the peer of a connected socket may send; must not throw. A peer of no access is closed
    // unread; one admitted to the dashboard request alone is closed without a reply when it sends
    // anything else, and its reply carries only the issue when the request failed.
    using Authenticate = std::function<ControlAccess(int descriptor)>;

    // The largest frame on the control socket: the command and the reply.
    static constexpr std::size_t maximumBytes = 0x100000;
    static constexpr std::size_t maximumClients = 16;
    // How long the headless client waits for its reply, and so how long writing a reply may take.
    static constexpr std::chrono::seconds replyTimeout{15};
    // The issue of a reply whose snapshot is over the frame limit. It names no command: the
    // application holds every snapshot it answers to the frame, so only a part that no bound
    // covers can still make one too large.
    static constexpr std::string_view oversizedReplyIssue = "Response exceeds the control limit";

    // Nothing is opened until start().
    RuntimeControlServer(const boost::asio::any_io_executor& executor, std::filesystem::path url,
                         Handler handler, Authenticate authenticate = controlPeerAccess,
                         ServerTimeouts timeouts = {.reply = replyTimeout});
    // Stops the server; connections still served end on the executor.
    ~RuntimeControlServer() = default;
    RuntimeControlServer(const RuntimeControlServer&) = delete;
    RuntimeControlServer& operator=(const RuntimeControlServer&) = delete;

    // Starts listening. The socket's folder must already exist, be a folder of this user (never a
    // symbolic link) and be writable by no one else; it is never created. The lock file
    // "control.sock.lock" beside the socket guards against a second server. The folder is held
    // open and the socket reached through it, so its path may be of any length. Throws
    // WireError unavailable (started before, stopped, folder refused, lock held elsewhere,
    // socket not set up), or the file system's error when the folder is missing or cannot be
    // inspected. A server starts at most once, even when start() failed.
    void start();

    // Marks the server stopped, cuts off every connected client and returns at once.
    void stop();

    // stop(), then waits until the listener is closed and no client remains; throws WireError
    // timeout when that has not happened within the drain time-out (5 s).
    boost::asio::awaitable<void> stopAndWait();

    const std::filesystem::path& url() const noexcept { return url_; }

    // The lock file that guards the socket: "control.sock.lock" beside "control.sock".
    static std::filesystem::path lockFile(const std::filesystem::path& socket);

private:
    std::filesystem::path url_;
    SocketServer server_;
};

} // namespace corvane
