#include "networking/socket/SocketServer.hpp"

#include "domain/hook/HookWireError.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <system_error>
#include <utility>

namespace corvane {

using platform::FileDescriptor;
using namespace std::chrono_literals;

// What the accept thread, the serving threads and the owner share. The state fields are read and
// written only under the mutex, which is never held across socket input or output, a wait or a
// call of `serve`. A client's descriptor is closed under the mutex, so stop() never shuts down a
// descriptor number that was meanwhile given to another file.
struct SocketServer::Client::Shared {
    Shared(std::size_t limit, OnStop stopping, Serve serveClient)
        : maximumClients(limit)
        , onStop(stopping)
        , serve(std::move(serveClient)) {}

    const std::size_t maximumClients;
    const OnStop onStop;
    const Serve serve;

    std::mutex mutex;
    std::condition_variable changed; // signalled when the listener closes or a client ends
    bool started = false;            // set by the first start(), never cleared
    bool stopped = false;            // set by stop(), never cleared
    bool listening = false;          // the accept thread holds the listener
    std::set<int> clients;           // descriptors of the connections admitted and not yet closed

    bool isStopped() {
        const std::lock_guard guard(mutex);
        return stopped;
    }
};

namespace {

constexpr auto acceptWait = 100ms;
constexpr auto stopTimeout = 5s;

} // namespace

SocketServer::Client::Client(std::shared_ptr<Shared> shared, FileDescriptor socket)
    : shared_(std::move(shared))
    , socket_(std::move(socket)) {}

SocketServer::Client::~Client() {
    if (!shared_)
        return;
    const std::lock_guard guard(shared_->mutex);
    shared_->clients.erase(socket_.get());
    socket_.reset();
    shared_->changed.notify_all();
}

bool SocketServer::Client::serverStopped() const {
    return shared_->isStopped();
}

void SocketServer::serveClient(Client client) noexcept {
    try {
        client.shared_->serve(client);
    } catch (...) {
        // The connection ends with its client.
    }
}

void SocketServer::admit(const std::shared_ptr<Client::Shared>& shared, FileDescriptor connection) {
    {
        const std::lock_guard guard(shared->mutex);
        if (shared->stopped || shared->clients.size() >= shared->maximumClients)
            return;
        shared->clients.insert(connection.get());
    }
    Client client(shared, std::move(connection));
    try {
        std::thread(serveClient, std::move(client)).detach();
    } catch (const std::system_error&) {
        // No thread for it: the client, destroyed with the failed thread's arguments, closes it.
    }
}

void SocketServer::acceptLoop(const std::shared_ptr<Client::Shared>& shared, SocketListener listener) {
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

SocketServer::SocketServer(std::size_t maximumClients, OnStop onStop, Serve serve)
    : shared_(std::make_shared<Client::Shared>(maximumClients, onStop, std::move(serve))) {}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::start(const OpenListener& open) {
    {
        const std::lock_guard guard(shared_->mutex);
        if (shared_->started || shared_->stopped)
            throw HookWireError(HookWireError::unavailable);
        shared_->started = true;
    }
    SocketListener listener = open();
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

void SocketServer::stop() {
    const std::lock_guard guard(shared_->mutex);
    shared_->stopped = true;
    if (shared_->onStop == OnStop::cutClients) {
        // Shutting a socket down does not block; the descriptors stay open until their clients end.
        for (const int descriptor : shared_->clients)
            ::shutdown(descriptor, SHUT_RDWR);
    }
}

void SocketServer::stopAndWait() {
    stop();
    std::unique_lock lock(shared_->mutex);
    const bool closed = shared_->changed.wait_for(
        lock, stopTimeout, [&] { return !shared_->listening && shared_->clients.empty(); });
    if (!closed)
        throw HookWireError(HookWireError::timeout);
}

} // namespace corvane
