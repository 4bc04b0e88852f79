#include "networking/control/WorkerClient.hpp"

#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "domain/work/ControlReply.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/LocalSocket.hpp"

namespace corvane::WorkerClient {
namespace {

// A connection to the running Corvane; nothing listening means it is not running.
platform::FileDescriptor connect(const std::filesystem::path& socket, const Options& options) {
    try {
        // The wait applies only when the server's backlog is full.
        return connectLocalSocket(socket, std::chrono::steady_clock::now() + options.replyTimeout);
    } catch (const HookWireError&) {
        throw ContinuationFailure::unavailable("Open Corvane to use automation commands");
    }
}

} // namespace

WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket) {
    return call(command, socket, Options{});
}

WorkerSnapshot call(const WorkerCommand& command, const std::filesystem::path& socket,
                    const Options& options) {
    const platform::FileDescriptor connection = connect(socket, options);
    // The command never goes to a server that is not another run of this program by this user.
    if (!options.verifyServer(connection.get()))
        throw HookWireError(HookWireError::unavailable);
    HookSocket::writeFrame(json::encodeText(command), connection, RuntimeControlServer::maximumBytes);
    const std::string body = HookSocket::readFrame(connection, RuntimeControlServer::maximumBytes,
                                                   std::chrono::steady_clock::now() + options.replyTimeout);
    ControlReply reply = json::decodeText<ControlReply>(body);
    if (reply.snapshot)
        return std::move(*reply.snapshot);
    throw ContinuationFailure::unavailable(reply.issue.value_or("Corvane did not return a result"));
}

} // namespace corvane::WorkerClient
