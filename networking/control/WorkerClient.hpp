#pragma once

#include "domain/core/Error.hpp"
#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "networking/control/ControlPeer.hpp"
#include "networking/control/RuntimeControlServer.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

// The headless client's end of the control socket: one blocking call that sends one command to
// the running Corvane and returns its answer.
namespace corvane::WorkerClient {

// What the user is told when nothing listens on the socket.
inline constexpr std::string_view notRunningText = "Open Corvane to use automation commands";
// What the user is told when the running Corvane had no room for the command.
inline constexpr std::string_view busyText = "Corvane is busy; try again";
// What the user is told when the Corvane that runs is another copy of the program, which takes
// the request for its dashboard alone.
inline constexpr std::string_view otherCopyText =
    "Corvane is running from another copy of its program file; send automation commands with that copy";
// What the user is told when the command went out and no answer came back.
inline constexpr std::string_view unansweredText =
    "Corvane did not answer in time; the command may still take effect, so check --worker-status "
    "before you try it again";

// The command was written and taken, and no reply came: none within Options::replyTimeout, or the
// connection ended without one. The command may have been performed, or may still be; it is
// never sent again. Its sentence is unansweredText.
class Unanswered : public Error {
public:
    Unanswered()
        : Error(std::string(unansweredText)) {}
};

struct Options {
    // How long the reply may take, counted from the moment the command was written.
    std::chrono::milliseconds replyTimeout{RuntimeControlServer::replyTimeout};
    // How long a server with no room for the connection (it serves 16 clients at once, and a
    // full backlog makes the connection wait) is tried again, counted from the first attempt.
    std::chrono::milliseconds busyRetry{15000};
    // What the server may be sent; the same check the server applies to clients.
    std::function<ControlAccess(int descriptor)> serverAccess = controlPeerAccess;
};

// Connects to the socket, makes sure the server is another run of this program by this user,
// sends the command and returns the reply: its snapshot, or, for a command whose snapshot was
// over the control limit, its result beside the issue saying so. Throws Refusal
// unavailable with notRunningText when nothing listens, with busyText when the server had no
// room for the command within Options::busyRetry, with otherCopyText when the server is another
// copy of the program (which is sent nothing but showDashboard), with the reply's issue when it
// carries neither a snapshot nor a result, and with "Corvane did not return a result" when it
// carries nothing; Unanswered when the command was taken and no reply came in time or the
// connection ended without one; WireError unavailable when the server fails the peer check (it is
// never sent the command), and the link's or the decoder's own error for everything else (a
// command or reply over 1 MiB, an unreadable reply). The socket is reached through its folder, so
// its path may be of any length.
//
// A server that closes the connection without reading the command (a full server does) is tried
// again until Options::busyRetry has passed; a command the server may have read is never sent
// twice.
ControlReply request(const WorkerCommand& command, const std::filesystem::path& socket,
                     const Options& options = {});

// Asks the running Corvane, this program file or another copy of it, to bring its dashboard
// forward, and returns once it has. A copy answers only whether it did; throws as request()
// does, and Refusal unavailable with the reply's issue when it did not.
void showDashboard(const std::filesystem::path& socket, const Options& options = {});

// request(), for callers that need the snapshot: a reply without one throws its issue.
WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket);
WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket,
                    const Options& options);

} // namespace corvane::WorkerClient
