#include "networking/control/RuntimeControlServer.hpp"

#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/ControlReply.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/LocalConnection.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// What every connection keeps of its server.
struct Owner {
    RuntimeControlServer::Handler handler;
    RuntimeControlServer::Authenticate authenticate;
    std::chrono::steady_clock::duration requestTimeout;
};

// The answer that stands in for a reply over the frame limit; the paged status stays below it.
constexpr std::string_view oversizedReplyIssue = "Response exceeds the control limit; use paged queue status";
// The issue of a failure that carries no sentence of its own.
constexpr std::string_view unexplainedFailure = "The command failed.";

// The socket's folder, opened: it must already exist as a folder of this user that no one else
// can change.
platform::FileDescriptor openPrivateFolder(const std::filesystem::path& folder) {
    try {
        return platform::openPrivateDirectory(folder);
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
asio::awaitable<std::optional<ControlReply>> perform(const Owner& owner, LocalConnection& connection) {
    ControlReply reply;
    try {
        const std::string body = co_await connection.readFrame(
            RuntimeControlServer::maximumBytes, std::chrono::steady_clock::now() + owner.requestTimeout);
        if (connection.serverStopped())
            co_return std::nullopt;
        WorkerCommand command = json::decodeText<WorkerCommand>(body);
        reply.snapshot = co_await owner.handler(std::move(command));
    } catch (const std::exception& error) {
        reply.issue = error.what();
    } catch (...) {
        reply.issue = std::string(unexplainedFailure);
    }
    co_return reply;
}

// The reply's frame body; one over the frame limit is replaced by the issue that points to the
// paged status.
std::string replyText(const ControlReply& reply) {
    std::string text = json::encodeText(reply);
    if (text.size() > RuntimeControlServer::maximumBytes)
        text = json::encodeText(ControlReply{.issue = std::string(oversizedReplyIssue)});
    return text;
}

asio::awaitable<void> serve(std::shared_ptr<const Owner> owner, LocalConnection& connection) {
    // A refused peer is closed without a word.
    if (!owner->authenticate(connection.descriptor()))
        co_return;
    const std::optional<ControlReply> reply = co_await perform(*owner, connection);
    if (!reply || connection.serverStopped())
        co_return;
    try {
        std::string text = replyText(*reply);
        co_await connection.writeFrame(std::move(text), RuntimeControlServer::maximumBytes);
    } catch (const std::exception&) {
        // A reply that cannot be encoded is not sent; a client that went away is not told.
    }
}

} // namespace

RuntimeControlServer::RuntimeControlServer(const asio::any_io_executor& executor, std::filesystem::path url,
                                           Handler handler, Authenticate authenticate,
                                           ServerTimeouts timeouts)
    : url_(std::move(url))
    , server_(executor, maximumClients, SocketServer::OnStop::cutClients, timeouts.drain,
              [owner = std::make_shared<const Owner>(Owner{std::move(handler), std::move(authenticate),
                                                           timeouts.request})](LocalConnection& connection) {
                  return serve(owner, connection);
              }) {}

void RuntimeControlServer::start() {
    server_.start([&](const asio::any_io_executor& executor) {
        return SocketListener(executor, openPrivateFolder(url_.parent_path()), url_.filename().native(),
                              lockFile(url_).filename().native());
    });
}

std::filesystem::path RuntimeControlServer::lockFile(const std::filesystem::path& socket) {
    return std::filesystem::path(socket) += ".lock";
}

void RuntimeControlServer::stop() {
    server_.stop();
}

asio::awaitable<void> RuntimeControlServer::stopAndWait() {
    return server_.stopAndWait();
}

} // namespace corvane
