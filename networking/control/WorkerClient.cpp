#include "networking/control/WorkerClient.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/core/WireError.hpp"
#include "domain/json/Codec.hpp"
#include "networking/control/ControlPeer.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "networking/socket/LocalSocket.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/async/ThreadPause.hpp"

#include <optional>
#include <string>
#include <utility>

namespace corvane::WorkerClient {
namespace {

using Clock = std::chrono::steady_clock;

// The pause between two attempts at a full server.
constexpr std::chrono::milliseconds busyPause{20};

// A connection to the running Corvane; nothing listening means it is not running, and a backlog
// that stays full until the deadline that it is busy.
platform::FileDescriptor connect(const std::filesystem::path& socket, Clock::time_point busyUntil) {
    try {
        return connectLocalSocket(socket, busyUntil);
    } catch (const WireError& error) {
        if (error.kind() == WireError::timeout)
            throw Refusal::unavailable(std::string(busyText));
        throw Refusal::unavailable(std::string(notRunningText));
    }
}

// One attempt: the reply, or nothing when the server turned the command away unread.
std::optional<ControlReply> attempt(const WorkerCommand& command, const std::filesystem::path& socket,
                                    const Options& options, Clock::time_point busyUntil) {
    const platform::FileDescriptor connection = connect(socket, busyUntil);
    // The command never goes to a server that is not another run of this program by this user;
    // another copy of the program is sent only the request for its dashboard.
    const ControlAccess access = options.serverAccess(connection.get());
    if (!admits(access, command)) {
        if (access == ControlAccess::dashboard)
            throw Refusal::unavailable(std::string(otherCopyText));
        throw WireError(WireError::unavailable);
    }
    const std::string body = json::encodeText(command);
    try {
        SocketFraming::writeFrame(body, connection, RuntimeControlServer::maximumBytes);
    } catch (const WireError& error) {
        // A frame the server did not take whole was never performed.
        if (error.kind() == WireError::unavailable)
            return std::nullopt;
        throw;
    }
    const Clock::time_point deadline = Clock::now() + options.replyTimeout;
    if (closedUnread(connection, deadline))
        return std::nullopt;
    std::string reply;
    try {
        reply = SocketFraming::readFrame(connection, RuntimeControlServer::maximumBytes, deadline);
    } catch (const WireError& error) {
        // The server took the command: whether it was performed is not known.
        if (error.kind() == WireError::timeout || error.kind() == WireError::unavailable)
            throw Unanswered();
        throw;
    }
    return json::decodeText<ControlReply>(reply);
}

// The reply to the command, the attempts at a full server repeated until Options::busyRetry.
ControlReply exchange(const WorkerCommand& command, const std::filesystem::path& socket,
                      const Options& options) {
    const Clock::time_point busyUntil = Clock::now() + options.busyRetry;
    std::optional<ControlReply> reply = attempt(command, socket, options, busyUntil);
    while (!reply) {
        if (Clock::now() + busyPause >= busyUntil)
            throw Refusal::unavailable(std::string(busyText));
        platform::pauseThread(busyPause);
        reply = attempt(command, socket, options, busyUntil);
    }
    return std::move(*reply);
}

} // namespace

ControlReply request(const WorkerCommand& command, const std::filesystem::path& socket,
                     const Options& options) {
    ControlReply reply = exchange(command, socket, options);
    if (reply.snapshot)
        return ControlReply{.snapshot = std::move(reply.snapshot)};
    if (reply.result && reply.issue)
        return ControlReply{.issue = std::move(reply.issue), .result = std::move(reply.result)};
    throw Refusal::unavailable(reply.issue.value_or("Corvane did not return a result"));
}

void showDashboard(const std::filesystem::path& socket, const Options& options) {
    // The copy that runs answers whether it did, and with its snapshot only to this program file.
    const ControlReply reply = exchange(WorkerCommand(workerCommand::ShowDashboard{}), socket, options);
    if (reply.issue)
        throw Refusal::unavailable(*reply.issue);
}

WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket) {
    return call(command, socket, Options{});
}

WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket,
                    const Options& options) {
    ControlReply reply = request(command, socket, options);
    if (!reply.snapshot)
        throw Refusal::unavailable(*reply.issue);
    return std::move(*reply.snapshot);
}

} // namespace corvane::WorkerClient
