#include "networking/socket/SocketServer.hpp"

#include "domain/core/WireError.hpp"
#include "networking/socket/LocalConnection.hpp"
#include "platform/async/RunOn.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>
#include <vector>

namespace corvane {

using platform::FileDescriptor;

// What the accept loop, the connections and the owner share. The flags may be read anywhere; the
// rest belongs to the strand.
struct SocketServer::State {
    State(const asio::any_io_executor& pool, std::size_t limit, OnStop stopping,
          std::chrono::steady_clock::duration drainLimit, Serve serveClient, Serve turnClientAway)
        : executor(pool)
        , strand(asio::make_strand(pool))
        , maximumClients(limit)
        , onStop(stopping)
        , drainTimeout(drainLimit)
        , serve(std::move(serveClient))
        , turnAway(std::move(turnClientAway)) {}

    const asio::any_io_executor executor;
    const LocalConnection::Strand strand;
    const std::size_t maximumClients;
    const OnStop onStop;
    const std::chrono::steady_clock::duration drainTimeout;
    const Serve serve;
    const Serve turnAway;

    std::atomic<bool> started = false; // set by the first start(), never cleared
    const std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    // On the strand only.
    bool listening = false;                                    // the accept loop holds the listener
    asio::cancellation_signal stopAccepting;                   // ends the accept loop
    std::vector<std::shared_ptr<LocalConnection>> connections; // admitted and not yet closed
    std::vector<std::shared_ptr<LocalConnection>> turnedAway;  // being turned away, not yet closed
    std::vector<asio::steady_timer*> drainWaits;               // cancelled once nothing is open any more

    bool drained() const { return !listening && connections.empty() && turnedAway.empty(); }

    void wakeDrainWaitsIfDrained() {
        if (drained()) {
            for (asio::steady_timer* wait : drainWaits)
                wait->cancel();
        }
    }
};

namespace {

using State = SocketServer::State;

asio::awaitable<void> serveConnection(std::shared_ptr<State> state, bool admitted,
                                      std::shared_ptr<LocalConnection> connection) {
    try {
        co_await (admitted ? state->serve : state->turnAway)(*connection);
    } catch (...) {
        // The connection ends with its client.
    }
    connection->close();
}

// On the strand: serves the connection, or, when the server is full, turns it away; a connection
// that comes after the stop, or finds no room even for that, is closed on the way out.
void admit(const std::shared_ptr<State>& state, FileDescriptor descriptor) {
    const bool admitted = state->connections.size() < state->maximumClients;
    if (state->stopped->load() ||
        (!admitted && (!state->turnAway || state->turnedAway.size() >= state->maximumClients)))
        return;
    std::shared_ptr<LocalConnection> connection;
    try {
        connection = std::make_shared<LocalConnection>(asio::make_strand(state->executor),
                                                       std::move(descriptor), state->stopped);
    } catch (const std::exception&) {
        return;
    }
    auto& held = admitted ? state->connections : state->turnedAway;
    held.push_back(connection);
    asio::co_spawn(connection->strand(), serveConnection(state, admitted, connection),
                   asio::bind_executor(state->strand, [state, &held, connection](const std::exception_ptr&) {
                       std::erase(held, connection);
                       state->wakeDrainWaitsIfDrained();
                   }));
}

// Owns the listener until it is cancelled; its end closes the listener, removes the socket file
// and releases the lock.
asio::awaitable<void> acceptLoop(std::shared_ptr<State> state, SocketListener listener) {
    for (;;) {
        if (FileDescriptor connection = co_await listener.accept())
            admit(state, std::move(connection));
    }
}

asio::awaitable<void> awaitDrained(std::shared_ptr<State> state) {
    if (state->drained())
        co_return;
    asio::steady_timer wait(state->strand, state->drainTimeout);
    state->drainWaits.push_back(&wait);
    const auto [error] = co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    std::erase(state->drainWaits, &wait);
    if (state->drained())
        co_return;
    if (error)
        throw boost::system::system_error(error);
    throw WireError(WireError::timeout);
}

} // namespace

SocketServer::SocketServer(const asio::any_io_executor& executor, std::size_t maximumClients, OnStop onStop,
                           std::chrono::steady_clock::duration drainTimeout, Serve serve, Serve turnAway)
    : state_(std::make_shared<State>(executor, maximumClients, onStop, drainTimeout, std::move(serve),
                                     std::move(turnAway))) {}

SocketServer::~SocketServer() {
    stop();
}

void SocketServer::start(const OpenListener& open) {
    if (state_->stopped->load() || state_->started.exchange(true))
        throw WireError(WireError::unavailable);
    SocketListener listener = open(state_->strand);
    asio::post(state_->strand, [state = state_, listener = std::move(listener)]() mutable {
        // A stop that came first closes the listener here, as it goes.
        if (state->stopped->load())
            return;
        state->listening = true;
        asio::co_spawn(
            state->strand, acceptLoop(state, std::move(listener)),
            asio::bind_cancellation_slot(state->stopAccepting.slot(), [state](const std::exception_ptr&) {
                state->listening = false;
                state->wakeDrainWaitsIfDrained();
            }));
    });
}

void SocketServer::stop() {
    state_->stopped->store(true);
    asio::post(state_->strand, [state = state_] {
        state->stopAccepting.emit(asio::cancellation_type::terminal);
        const bool cutOff = state->onStop == OnStop::cutClients;
        for (const auto& connection : state->connections)
            asio::post(connection->strand(), [connection, cutOff] { connection->stop(cutOff); });
        for (const auto& connection : state->turnedAway)
            asio::post(connection->strand(), [connection] { connection->stop(false); });
    });
}

asio::awaitable<void> SocketServer::stopAndWait() {
    stop();
    co_await runOn(state_->strand, awaitDrained(state_));
}

} // namespace corvane
