#include "networking/control/RuntimeControlServer.hpp"

#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ControlReply.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// How long a client may take to send its command.
constexpr auto commandReadTimeout = 2s;
// The answer that stands in for a reply over the frame limit; the paged status stays below it.
constexpr std::string_view oversizedReplyIssue = "Response exceeds the control limit; use paged queue status";
// The issue of a failure that carries no sentence of its own.
constexpr std::string_view unexplainedFailure = "The command failed.";

// The socket's folder must already exist as a folder of this user that no one else can change.
void requirePrivateFolder(const std::filesystem::path& folder) {
    try {
        platform::requirePrivateDirectory(folder);
    } catch (const platform::FileError& error) {
        // A failed system call (a missing folder among them) is passed on as it is; a folder of
        // the wrong kind is refused.
        if (error.reason() == platform::FileError::Reason::io)
            throw;
        throw HookWireError(HookWireError::unavailable);
    }
}

// Reads the command and has it performed. The reply carries the snapshot, or the sentence of
// whatever failed: the read, the decoding or the handler. Nothing when the server stopped
// meanwhile.
std::optional<ControlReply> perform(const RuntimeControlServer::Handler& handler,
                                    const SocketServer::Client& client) {
    ControlReply reply;
    try {
        const std::string body = HookSocket::readFrame(client.socket(), RuntimeControlServer::maximumBytes,
                                                       std::chrono::steady_clock::now() + commandReadTimeout);
        if (client.serverStopped())
            return std::nullopt;
        reply.snapshot = handler(json::decodeText<WorkerCommand>(body));
    } catch (const std::exception& error) {
        reply.issue = error.what();
    } catch (...) {
        reply.issue = std::string(unexplainedFailure);
    }
    return reply;
}

// The reply's frame body; one over the frame limit is replaced by the issue that points to the
// paged status.
std::string replyText(const ControlReply& reply) {
    std::string text = json::encodeText(reply);
    if (text.size() > RuntimeControlServer::maximumBytes)
        text = json::encodeText(ControlReply{.issue = std::string(oversizedReplyIssue)});
    return text;
}

void serve(const RuntimeControlServer::Handler& handler,
           const RuntimeControlServer::Authenticate& authenticate, const SocketServer::Client& client) {
    // A refused peer is closed without a word.
    if (!authenticate(client.socket().get()))
        return;
    const std::optional<ControlReply> reply = perform(handler, client);
    if (!reply || client.serverStopped())
        return;
    try {
        HookSocket::writeFrame(replyText(*reply), client.socket(), RuntimeControlServer::maximumBytes);
    } catch (const std::exception&) {
        // A reply that cannot be encoded is not sent; a client that went away is not told.
    }
}

} // namespace

RuntimeControlServer::RuntimeControlServer(std::filesystem::path url, Handler handler,
                                           Authenticate authenticate)
    : url_(std::move(url))
    , server_(maximumClients, SocketServer::OnStop::cutClients,
              [handler = std::move(handler), authenticate = std::move(authenticate)](
                  const SocketServer::Client& client) { serve(handler, authenticate, client); }) {}

void RuntimeControlServer::start() {
    server_.start([&] {
        const LocalSocketAddress address = HookSocket::address(url_);
        requirePrivateFolder(url_.parent_path());
        return SocketListener(address, url_, std::filesystem::path(url_) += ".lock");
    });
}

void RuntimeControlServer::stop() {
    server_.stop();
}

void RuntimeControlServer::stopAndWait() {
    server_.stopAndWait();
}

} // namespace corvane
