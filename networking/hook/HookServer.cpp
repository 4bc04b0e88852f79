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
#include <condition_variable>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace corvane {

using platform::FileDescriptor;
using namespace std::chrono_literals;

// What the server's threads share. The state fields are read and written only under the mutex,
// which is never held across socket input or output, a wait, or a call of the owner's closures.
struct HookServer::Shared {
    Shared(Decide decideRequest, HungUp withdrawRequest)
        : decide(std::move(decideRequest))
        , hungUp(std::move(withdrawRequest)) {}

    const Decide decide;
    const HungUp hungUp;

    std::mutex mutex;
    std::condition_variable changed; // signalled when the listener closes or a connection ends
    bool started = false;            // set by the first start(), never cleared
    bool stopped = false;            // set by stop(), never cleared
    bool listening = false;          // the accept thread holds the listener
    int inFlight = 0;                // connections admitted and not yet closed

    bool isStopped() {
        const std::lock_guard guard(mutex);
        return stopped;
    }
};

namespace {

using SharedHandle = std::shared_ptr<HookServer::Shared>;

// How long a client may take to send its request.
constexpr auto requestReadTimeout = 2s;
// The longest decision deadline a request may ask for, in seconds.
constexpr double maximumDecisionSeconds = 118;
// How often the accept loop looks for a stop, and a pending request for a reason to withdraw.
constexpr auto acceptWait = 100ms;
constexpr auto watchInterval = 200ms;
constexpr auto stopTimeout = 5s;

// One admitted connection and its place among those in flight. Destroying it closes the
// connection and then gives the place back.
class ConnectionSlot {
public:
    ConnectionSlot(SharedHandle shared, FileDescriptor socket)
        : shared_(std::move(shared))
        , socket_(std::move(socket)) {}
    ConnectionSlot(ConnectionSlot&&) noexcept = default;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot() {
        if (!shared_)
            return;
        socket_.reset();
        const std::lock_guard guard(shared_->mutex);
        --shared_->inFlight;
        shared_->changed.notify_all();
    }

    HookServer::Shared& shared() const { return *shared_; }
    const FileDescriptor& socket() const { return socket_; }

private:
    SharedHandle shared_;
    FileDescriptor socket_;
};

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

HookDecision callDecide(const HookServer::Shared& shared, const HookRequest& request) noexcept {
    try {
        return shared.decide(request);
    } catch (...) {
        return HookDecision::noDecision;
    }
}

void callHungUp(const HookServer::Shared& shared, const Uuid& id) noexcept {
    try {
        shared.hungUp(id);
    } catch (...) {
        // The request is withdrawn all the same.
    }
}

// Asks the owner for the decision while watching for a reason to withdraw the request: the
// client went away, the request's deadline passed, or the server stopped. Whichever comes first
// wins; nothing is returned when the watcher won. Either way `decide` has returned before this does.
std::optional<HookDecision> decideOrWithdraw(HookServer::Shared& shared, const FileDescriptor& socket,
                                             const HookRequest& request, Deadline deadline) {
    DecisionRace race;
    std::jthread decider([&] { race.answer(callDecide(shared, request)); });
    for (;;) {
        if (shared.isStopped() || clientIsGone(socket) || std::chrono::steady_clock::now() >= deadline) {
            if (race.withdraw())
                callHungUp(shared, request.id);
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

void serveRequest(HookServer::Shared& shared, const FileDescriptor& socket) {
    const std::string body = HookSocket::readFrame(socket, HookSocket::maximumBytes,
                                                   std::chrono::steady_clock::now() + requestReadTimeout);
    const auto request = json::decodeText<HookRequest>(body);
    if (!acceptable(request))
        return;
    writeHookFrame(hookframe::Ack{request.id}, socket);
    const auto decision = decideOrWithdraw(shared, socket, request, deadlineAfter(request.deadline));
    if (!decision)
        return;
    try {
        writeHookFrame(hookframe::Decision{request.id, *decision}, socket);
    } catch (const Error&) {
        // The client has gone; there is nobody left to tell.
    }
}

// Serves one connection on its own thread. Any failure before the acknowledgement (a read error,
// an undecodable or unacceptable request) simply closes the connection without a reply.
void serve(ConnectionSlot slot) noexcept {
    try {
        serveRequest(slot.shared(), slot.socket());
    } catch (...) {
    }
}

void admit(const SharedHandle& shared, FileDescriptor connection) {
    {
        const std::lock_guard guard(shared->mutex);
        if (shared->stopped || shared->inFlight >= HookServer::maximumInFlight)
            return;
        ++shared->inFlight;
    }
    ConnectionSlot slot(shared, std::move(connection));
    if (!peerIsCurrentUser(slot.socket()))
        return;
    try {
        std::thread(serve, std::move(slot)).detach();
    } catch (const std::system_error&) {
        // No thread for it: the slot, destroyed with the failed thread's arguments, closes it.
    }
}

void acceptLoop(const SharedHandle& shared, SocketListener listener) {
    {
        const SocketListener owned = std::move(listener);
        while (!shared->isStopped()) {
            if (FileDescriptor connection = owned.accept(acceptWait))
                admit(shared, std::move(connection));
        }
    }
    // The listener is closed, its socket file removed and its lock released.
    const std::lock_guard guard(shared->mutex);
    shared->listening = false;
    shared->changed.notify_all();
}

} // namespace

HookServer::HookServer(std::filesystem::path url, Decide decide, HungUp hungUp)
    : url_(std::move(url))
    , shared_(std::make_shared<Shared>(std::move(decide), std::move(hungUp))) {}

HookServer::~HookServer() {
    stop();
}

void HookServer::start() {
    {
        const std::lock_guard guard(shared_->mutex);
        if (shared_->started || shared_->stopped)
            throw HookWireError(HookWireError::unavailable);
        shared_->started = true;
    }
    const LocalSocketAddress address = HookSocket::address(url_);
    preparePrivateFolder(url_.parent_path());
    SocketListener listener(address, url_, std::filesystem::path(url_).replace_extension("lock"));
    {
        const std::lock_guard guard(shared_->mutex);
        shared_->listening = true;
    }
    try {
        acceptThread_ = std::jthread(acceptLoop, shared_, std::move(listener));
    } catch (const std::system_error&) {
        // The listener went with the thread that could not start.
        const std::lock_guard guard(shared_->mutex);
        shared_->listening = false;
        throw HookWireError(HookWireError::unavailable);
    }
}

void HookServer::stop() {
    const std::lock_guard guard(shared_->mutex);
    shared_->stopped = true;
}

void HookServer::stopAndWait() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopped = true;
    const bool closed = shared_->changed.wait_for(
        lock, stopTimeout, [&] { return !shared_->listening && shared_->inFlight < 1; });
    if (!closed)
        throw HookWireError(HookWireError::timeout);
}

} // namespace corvane
