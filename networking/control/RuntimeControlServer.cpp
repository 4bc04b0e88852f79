#include "networking/control/RuntimeControlServer.hpp"

#include "domain/core/WireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/worker/ControlReply.hpp"
#include "networking/socket/LocalConnection.hpp"
#include "networking/socket/SocketFraming.hpp"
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
    std::chrono::steady_clock::duration replyTimeout;
};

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
        throw WireError(WireError::unavailable);
    }
}

// The reply to one connection: the snapshot, or the sentence of what failed; with the command it
// answers when that could be read.
struct Answer {
    std::optional<EncodedSnapshot> snapshot;
    std::optional<std::string> issue;
    std::optional<WorkerCommand> command;
};

// Reads the command and has it performed when the peer may send it. The reply carries the
// snapshot, or the sentence of whatever failed: the read, the decoding or the handler. Nothing
// when the server stopped meanwhile, or when the command is one the peer may not send.
asio::awaitable<std::optional<Answer>> perform(const Owner& owner, LocalConnection& connection,
                                               ControlAccess access) {
    Answer answer;
    try {
        const std::string body = co_await connection.readFrame(
            RuntimeControlServer::maximumBytes, std::chrono::steady_clock::now() + owner.requestTimeout);
        if (connection.serverStopped())
            co_return std::nullopt;
        answer.command = json::decodeText<WorkerCommand>(body);
        if (!admits(access, *answer.command))
            co_return std::nullopt;
        answer.snapshot = co_await owner.handler(*answer.command);
    } catch (const std::exception& error) {
        answer.issue = error.what();
    } catch (...) {
        answer.issue = std::string(unexplainedFailure);
    }
    // A peer admitted to the dashboard request alone learns whether it was served, and nothing of
    // the state.
    if (access != ControlAccess::commands)
        answer.snapshot.reset();
    co_return answer;
}

// The reply's frame body. A snapshot over the frame limit is left out: the reply then carries
// the sentence saying so and what the command did (without its Cursor part
// when that alone is too large), so that a change that was made is never reported as failed.
std::string replyText(const Answer& answer) {
    if (!answer.snapshot)
        return json::encodeText(ControlReply{.issue = answer.issue});
    // The snapshot's bytes as the handler encoded them.
    std::string text = ControlReply::textCarrying(*answer.snapshot);
    if (text.size() <= RuntimeControlServer::maximumBytes)
        return text;
    ControlReply oversized{.issue = std::string(RuntimeControlServer::oversizedReplyIssue)};
    if (answer.command) {
        oversized.result = CommandResult::of(*answer.command, answer.snapshot->snapshot());
        text = json::encodeText(oversized);
        if (text.size() <= RuntimeControlServer::maximumBytes)
            return text;
        // The Cursor part is what may still be too large; the change itself is told without it.
        oversized.result->cursor.reset();
        text = json::encodeText(oversized);
        if (text.size() <= RuntimeControlServer::maximumBytes)
            return text;
        oversized.result.reset();
    }
    return json::encodeText(oversized);
}

asio::awaitable<void> serve(std::shared_ptr<const Owner> owner, LocalConnection& connection) {
    // A refused peer is closed without a word.
    const ControlAccess access = owner->authenticate(connection.descriptor());
    if (access == ControlAccess::none)
        co_return;
    const std::optional<Answer> answer = co_await perform(*owner, connection, access);
    if (!answer || connection.serverStopped())
        co_return;
    try {
        std::string text = replyText(*answer);
        co_await connection.writeFrame(std::move(text), RuntimeControlServer::maximumBytes,
                                       owner->replyTimeout);
    } catch (const std::exception&) {
        // A reply that cannot be encoded is not sent; a client that went away, or that did not
        // read its reply in time, is not told: its connection is closed.
    }
}

} // namespace

RuntimeControlServer::RuntimeControlServer(const asio::any_io_executor& executor, std::filesystem::path url,
                                           Handler handler, Authenticate authenticate,
                                           ServerTimeouts timeouts)
    : url_(std::move(url))
    , server_(executor, maximumClients, SocketServer::OnStop::cutClients, timeouts.drain,
              [owner = std::make_shared<const Owner>(
                   Owner{std::move(handler), std::move(authenticate), timeouts.request, timeouts.reply})](
                  LocalConnection& connection) { return serve(owner, connection); }) {}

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
