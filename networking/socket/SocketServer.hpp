#pragma once

#include "networking/socket/SocketListener.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace corvane {

// What the local socket servers (hook and control) share: one thread accepts connections from a
// listener, polling it every 100 ms; each admitted connection is served on a thread of its own,
// at most `maximumClients` at once; the owner stops the server at once and can wait for the
// listener and every connection to close.
//
// Connections may outlive this object: each holds what it needs of the server, so a serving
// thread never touches a destroyed server. Whatever `serve` uses must stay valid until
// stopAndWait() returned.
class SocketServer {
public:
    // What stop() does to connections that are still being served.
    enum class OnStop {
        keepClients, // they run to their end; the serving code watches stopped() itself
        cutClients,  // they are shut down in both directions, so pending reads and writes fail
    };

    // One admitted connection, as its serving thread sees it. Destroying it closes the connection
    // and gives its place among the clients back.
    class Client {
    public:
        Client(Client&&) noexcept = default;
        Client& operator=(Client&&) = delete;
        ~Client();

        const platform::FileDescriptor& socket() const noexcept { return socket_; }
        // Whether the server was stopped; a stopped server sends nothing more.
        bool serverStopped() const;

        struct Shared;

    private:
        friend class SocketServer;
        Client(std::shared_ptr<Shared> shared, platform::FileDescriptor socket);

        std::shared_ptr<Shared> shared_;
        platform::FileDescriptor socket_;
    };

    // Serves one connection on its own thread; what it throws is dropped and ends the connection.
    using Serve = std::function<void(const Client&)>;
    // Sets up the listener; called once by start().
    using OpenListener = std::function<SocketListener()>;

    SocketServer(std::size_t maximumClients, OnStop onStop, Serve serve);
    // Stops the server and waits for the accept thread; connections still served end on their own.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Opens the listener and starts accepting. A server starts at most once, even when opening
    // failed: a second start(), or one after stop(), throws HookWireError unavailable. What
    // `open` throws is passed on.
    void start(const OpenListener& open);

    // Marks the server stopped and returns at once; the listener closes within 100 ms.
    void stop();

    // stop(), then waits until the listener is closed and no client remains; throws
    // HookWireError timeout when that has not happened 5 s after the stop.
    void stopAndWait();

private:
    static void acceptLoop(const std::shared_ptr<Client::Shared>& shared, SocketListener listener);
    static void admit(const std::shared_ptr<Client::Shared>& shared, platform::FileDescriptor connection);
    static void serveClient(Client client) noexcept;

    std::shared_ptr<Client::Shared> shared_;
    std::jthread acceptThread_;
};

} // namespace corvane
