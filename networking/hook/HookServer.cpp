#include "networking/hook/HookServer.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/LocalConnection.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// What every connection keeps of its server.
struct Owner {
    HookServer::Decide decide;
    HookServer::HungUp hungUp;
    std::chrono::steady_clock::duration requestTimeout;
};

// The longest decision deadline a request may ask for, in seconds.
constexpr double maximumDecisionSeconds = 118;

// Which side of a request's race claimed it first: the decider with its answer, or the watcher
// with the withdrawal. Both sides run on the connection's strand, so the claim needs no lock.
enum class Winner { none, decider, watcher };

// Creates the socket's folder (0700, with any missing parents) and opens it, requiring it to be a
// folder of this user that no other user can write to, so that nobody else can replace the socket
// file.
platform::FileDescriptor openPrivateFolder(const std::filesystem::path& folder) {
    platform::createMissingDirectories(folder.parent_path());
    try {
        platform::ensurePrivateDirectory(folder);
        return platform::openPrivateDirectory(folder);
    } catch (const platform::FileError& error) {
        // A failed system call is passed on as it is; a folder of the wrong kind is refused.
        if (error.reason() == platform::FileError::Reason::io)
            throw;
        throw HookWireError(HookWireError::unavailable);
    }
}

bool acceptable(const HookRequest& request) {
    return request.version == HookRequest::protocolVersion && std::isfinite(request.deadline) &&
           request.deadline > 0 && request.deadline <= maximumDecisionSeconds;
}

// The owner's decision; it claims the request unless the watcher has withdrawn it meanwhile.
asio::awaitable<void> decide(const Owner& owner, const HookRequest& request, const HookPeer& peer,
                             Winner& winner, HookDecision& decision) {
    HookDecision answer = HookDecision::noDecision;
    try {
        answer = co_await owner.decide(request, peer);
    } catch (...) {
        // A decision that failed is no decision.
    }
    if (winner == Winner::none) {
        winner = Winner::decider;
        decision = answer;
    }
}

// Waits for a reason to withdraw the request (the client went away, the request's deadline
// passed, or the server stopped) and withdraws it, unless the decider has claimed it meanwhile.
asio::awaitable<void> watch(const Owner& owner, LocalConnection& connection, const Uuid& requestID,
                            Deadline deadline, Winner& winner) {
    asio::steady_timer expiry(co_await asio::this_coro::executor, deadline);
    co_await (connection.peerGone() || expiry.async_wait(asio::use_awaitable) || connection.serverStop());
    if (winner != Winner::none)
        co_return;
    winner = Winner::watcher;
    if (owner.hungUp) {
        try {
            owner.hungUp(requestID);
        } catch (...) {
            // The request is withdrawn all the same.
        }
    }
}

asio::awaitable<void> writeHookFrame(LocalConnection& connection, const HookFrame& frame) {
    std::string body = json::encodeText(frame);
    co_await connection.writeFrame(std::move(body), HookSocket::maximumBytes);
}

// Serves one connection. A peer of another user, and any failure before the acknowledgement (a
// read error, an undecodable or unacceptable request), simply closes the connection without a
// reply. Once acknowledged, the decider and the watcher race; the loser is cancelled and awaited.
asio::awaitable<void> serve(std::shared_ptr<const Owner> owner, LocalConnection& connection) {
    if (!peerIsCurrentUser(connection.descriptor()))
        co_return;
    HookPeer peer;
    if (const auto credentials = platform::peerCredentials(connection.descriptor()))
        peer.processID = credentials->processID;
    const std::string body = co_await connection.readFrame(
        HookSocket::maximumBytes, std::chrono::steady_clock::now() + owner->requestTimeout);
    const auto request = json::decodeText<HookRequest>(body);
    if (!acceptable(request))
        co_return;
    const HookFrame ack = hookframe::Ack{request.id};
    co_await writeHookFrame(connection, ack);
    const Deadline deadline = deadlineAfter(request.deadline);
    Winner winner = Winner::none;
    HookDecision decision = HookDecision::noDecision;
    co_await (decide(*owner, request, peer, winner, decision) ||
              watch(*owner, connection, request.id, deadline, winner));
    if (winner != Winner::decider)
        co_return;
    const HookFrame answer = hookframe::Decision{request.id, decision};
    try {
        co_await writeHookFrame(connection, answer);
    } catch (const Error&) {
        // The client has gone; there is nobody left to tell.
    }
}

} // namespace

HookServer::HookServer(const asio::any_io_executor& executor, std::filesystem::path url, Decide decide,
                       HungUp hungUp, ServerTimeouts timeouts)
    : url_(std::move(url))
    , server_(executor, maximumInFlight, SocketServer::OnStop::keepClients, timeouts.drain,
              [owner = std::make_shared<const Owner>(Owner{std::move(decide), std::move(hungUp),
                                                           timeouts.request})](LocalConnection& connection) {
                  return serve(owner, connection);
              }) {}

void HookServer::start() {
    server_.start([&](const asio::any_io_executor& executor) {
        return SocketListener(executor, openPrivateFolder(url_.parent_path()), url_.filename().native(),
                              lockFile(url_).filename().native());
    });
}

std::filesystem::path HookServer::lockFile(const std::filesystem::path& socket) {
    return std::filesystem::path(socket).replace_extension("lock");
}

void HookServer::stop() {
    server_.stop();
}

asio::awaitable<void> HookServer::stopAndWait() {
    return server_.stopAndWait();
}

} // namespace corvane
