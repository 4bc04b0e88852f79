#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/socket/SocketServer.hpp"

#include <filesystem>
#include <functional>

namespace corvane {

// Corvane's end of the hook socket. The hook tool connects once per agent hook event, sends one
// HookRequest and waits. The server acknowledges it at once, asks its owner for the decision and
// sends the decision back, unless the hook process goes away, the request's deadline passes or
// the server stops first; then it tells its owner the request is withdrawn and sends nothing.
//
// It promises its owner that only processes of the same user are served, that at most 16
// requests are in flight at once, and that for every acknowledged request `decide` is called once
// and then either its answer is sent or `hungUp` is called with the request's id, never both.
//
// One thread accepts connections; each connection is served on a thread of its own, so `decide`
// and `hungUp` run concurrently for different requests and must be safe to call from any thread.
// `decide` may block for as long as the request's deadline, must return soon after `hungUp` was
// called for its request, and should not throw (an exception counts as noDecision). Connections
// may outlive this object; whatever the closures use must stay valid until stopAndWait() returned.
class HookServer final {
public:
    using Decide = std::function<HookDecision(const HookRequest&)>;
    using HungUp = std::function<void(const Uuid& requestID)>;

    static constexpr int maximumInFlight = 16;

    // Nothing is opened until start().
    HookServer(std::filesystem::path url, Decide decide, HungUp hungUp);
    // Stops the server and waits for the accept thread; connections still in flight end on their own.
    ~HookServer() = default;
    HookServer(const HookServer&) = delete;
    HookServer& operator=(const HookServer&) = delete;

    // Starts listening and returns once the server listens. Its folder is created (0700) when
    // missing and must be a folder of the user that no one else can write to; the lock file beside
    // the socket ("hook-v2.lock" for "hook-v2.sock") guards against a second server. Throws
    // HookWireError unavailable (started before, stopped, folder refused, lock held elsewhere,
    // socket not set up) or invalid (path too long), or the file system's error when the folder
    // cannot be created or inspected. A server starts at most once, even when start() failed.
    void start();

    // Marks the server stopped and returns at once: the listener closes within 100 ms and every
    // pending request is withdrawn within 0.2 s.
    void stop();

    // stop(), then waits until the listener is closed and no connection is in flight; throws
    // HookWireError timeout when that has not happened 5 s after the stop.
    void stopAndWait();

    const std::filesystem::path& url() const noexcept { return url_; }

private:
    std::filesystem::path url_;
    SocketServer server_;
};

} // namespace corvane
