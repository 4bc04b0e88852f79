#include "networking/hook/HookServer.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "networking/hook/DecisionRace.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <cmath>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace corvane {

using platform::FileDescriptor;
using namespace std::chrono_literals;

namespace {

// The owner's two closures, which every connection's thread keeps.
struct Owner {
    HookServer::Decide decide;
    HookServer::HungUp hungUp;
};

// How long a client may take to send its request.
constexpr auto requestReadTimeout = 2s;
// The longest decision deadline a request may ask for, in seconds.
constexpr double maximumDecisionSeconds = 118;
// How often a pending request looks for a reason to withdraw.
constexpr auto watchInterval = 200ms;

// Creates the socket's folder (0700, with any missing parents) and requires it to be a folder of
// this user that no other user can write to, so that nobody else can replace the socket file.
void preparePrivateFolder(const std::filesystem::path& folder) {
    platform::createMissingDirectories(folder.parent_path());
    try {
        platform::ensurePrivateDirectory(folder);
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

// Whether the client has closed its end or the connection broke. Bytes the client sent after its
// request are left unread: only the end of the stream counts.
bool clientIsGone(const FileDescriptor& socket) {
    pollfd entry{socket.get(), POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return true;
    char byte = 0;
    return (entry.revents & POLLIN) != 0 && ::recv(socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

HookDecision callDecide(const Owner& owner, const HookRequest& request) noexcept {
    try {
        return owner.decide(request);
    } catch (...) {
        return HookDecision::noDecision;
    }
}

void callHungUp(const Owner& owner, const Uuid& id) noexcept {
    try {
        owner.hungUp(id);
    } catch (...) {
        // The request is withdrawn all the same.
    }
}

// Asks the owner for the decision while watching for a reason to withdraw the request: the
// client went away, the request's deadline passed, or the server stopped. Whichever comes first
// wins; nothing is returned when the watcher won. Either way `decide` has returned before this does.
std::optional<HookDecision> decideOrWithdraw(const Owner& owner, const SocketServer::Client& client,
                                             const HookRequest& request, Deadline deadline) {
    DecisionRace race;
    std::jthread decider([&] { race.answer(callDecide(owner, request)); });
    for (;;) {
        if (client.serverStopped() || clientIsGone(client.socket()) ||
            std::chrono::steady_clock::now() >= deadline) {
            if (race.withdraw())
                callHungUp(owner, request.id);
            break;
        }
        if (race.answeredWithin(watchInterval))
            break;
    }
    decider.join();
    return race.decision();
}

void writeHookFrame(const HookFrame& frame, const FileDescriptor& socket) {
    HookSocket::writeFrame(json::encodeText(frame), socket, HookSocket::maximumBytes);
}

// Serves one connection on its own thread. A peer of another user, and any failure before the
// acknowledgement (a read error, an undecodable or unacceptable request), simply closes the
// connection without a reply.
void serve(const Owner& owner, const SocketServer::Client& client) {
    const FileDescriptor& socket = client.socket();
    if (!peerIsCurrentUser(socket))
        return;
    const std::string body = HookSocket::readFrame(socket, HookSocket::maximumBytes,
                                                   std::chrono::steady_clock::now() + requestReadTimeout);
    const auto request = json::decodeText<HookRequest>(body);
    if (!acceptable(request))
        return;
    writeHookFrame(hookframe::Ack{request.id}, socket);
    const auto decision = decideOrWithdraw(owner, client, request, deadlineAfter(request.deadline));
    if (!decision)
        return;
    try {
        writeHookFrame(hookframe::Decision{request.id, *decision}, socket);
    } catch (const Error&) {
        // The client has gone; there is nobody left to tell.
    }
}

} // namespace

HookServer::HookServer(std::filesystem::path url, Decide decide, HungUp hungUp)
    : url_(std::move(url))
    , server_(maximumInFlight, SocketServer::OnStop::keepClients,
              [owner = Owner{std::move(decide), std::move(hungUp)}](const SocketServer::Client& client) {
                  serve(owner, client);
              }) {}

void HookServer::start() {
    server_.start([&] {
        const LocalSocketAddress address = HookSocket::address(url_);
        preparePrivateFolder(url_.parent_path());
        return SocketListener(address, url_, std::filesystem::path(url_).replace_extension("lock"));
    });
}

void HookServer::stop() {
    server_.stop();
}

void HookServer::stopAndWait() {
    server_.stopAndWait();
}

} // namespace corvane
