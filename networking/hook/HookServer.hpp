#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/socket/SocketServer.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace corvane {

// Corvane's end of the hook socket. The hook tool connects once per agent hook event, sends one
// HookRequest and waits. The server acknowledges it at once, asks its owner for the decision and
// sends the decision back, unless the hook process goes away, the request's deadline passes or
// the server stops first; then the request is withdrawn and nothing is sent.
//
// It promises its owner that only processes of the same user are served, that at most 16
// requests are in flight at once, and that for every acknowledged request `decide` is called once,
// with the connecting process as the kernel names it beside the request,
// and then either its answer is sent or the request is withdrawn, never both. A withdrawal
// cancels the awaited decision (which must then end soon: the connection, and its place among the
// 16, is held until it does) and calls `hungUp` with the request's id. Once `decide` has answered,
// `delivered` is told once what became of the answer: not sent, when the request was withdrawn
// first or the answer could not be written; otherwise what the hook said of it. A hook whose
// request says it sends a receipt (HookRequest::sendsReceipt) is waited for after an allow, until
// a moment after the request's deadline or the server's stop, and one that has said nothing by
// then is taken as having missed the answer, since it passes on no answer it has not confirmed.
//
// A connection that comes while all 16 places are taken is closed with its request unread, so that
// the hook tool knows to try again (see HookClient). Its request is looked at first, read but for
// its last byte: one that no connection has brought back by a second after its deadline could not
// be handled, and is handed to `unserved`, once, with each of its texts cut to 4096 bytes. At most
// 256 such requests, and 4 MiB of them, are followed at once. A request read after its hook has
// gone, so that it cannot be acknowledged (the hook gave up while the server did not run), is
// handed to `unserved` at once; neither `decide` nor `hungUp` is called for it.
//
// Each connection is served by a coroutine of its own on a strand over the executor, so `decide`
// and `hungUp` run concurrently for different requests. A decision that throws counts as
// noDecision. Connections may outlive this object; whatever the closures use must stay valid
// until stopAndWait() has returned.
class HookServer final {
public:
    using Decide = std::function<boost::asio::awaitable<HookDecision>(HookRequest, HookPeer)>;
    using HungUp = std::function<void(const Uuid& requestID)>;
    // Why a request that reached the server was not handled.
    enum class Unhandled {
        noPlace,  // turned away for want of a place, and not brought back before its deadline
        hookGone, // read after its hook had gone, so that it could not be acknowledged
    };
    using Unserved = std::function<void(const HookRequest&, const HookPeer&, Unhandled)>;
    // What became of a decision that `decide` gave.
    enum class Delivery {
        unsent,      // not sent: the request was withdrawn first, or the answer could not be written
        unconfirmed, // sent, and its hook said nothing of it (it sends no receipt, or it was killed,
                     // or the server stopped first)
        delivered,   // sent, and its hook said it passes it on
        missed,      // sent, and its hook's deadline passed before the answer reached it
    };
    using Delivered = std::function<void(const Uuid& requestID, Delivery)>;

    static constexpr int maximumInFlight = 16;
    // How long after a request's deadline its hook may still be heard from (its run ends a second
    // after the deadline at the latest): a request turned away that no connection has brought
    // back by then was not handled, and a hook that has not confirmed an allow by then missed it.
    static constexpr std::chrono::seconds afterDeadline{1};

    // Nothing is opened until start(). Without `hungUp`, a withdrawal only cancels the decision;
    // without `unserved`, a connection beyond the 16 is closed at once, and a request whose hook
    // has gone is dropped; without `delivered`, nobody is told what became of an answer.
    HookServer(const boost::asio::any_io_executor& executor, std::filesystem::path url, Decide decide,
               HungUp hungUp = nullptr, ServerTimeouts timeouts = {}, Unserved unserved = nullptr,
               Delivered delivered = nullptr);
    // Stops the server; requests still in flight are withdrawn and end on the executor.
    ~HookServer();
    HookServer(const HookServer&) = delete;
    HookServer& operator=(const HookServer&) = delete;

    // Starts listening and returns once the server listens. Its folder is created (0700) when
    // missing and must be a folder of the user that no one else can write to (never a symbolic
    // link); the lock file beside the socket ("hook-v2.lock" for "hook-v2.sock") guards against a
    // second server. The folder is held open and the socket reached through it, so its path may
    // be of any length. Throws WireError unavailable (started before, stopped, folder
    // refused, lock held elsewhere, socket not set up), or the file system's error when the folder
    // cannot be created or inspected. A server starts at most once, even when start() failed.
    void start();

    // Marks the server stopped and returns at once: the listener closes, every pending request
    // is withdrawn, and requests turned away are no longer followed.
    void stop();

    // stop(), then waits until the listener is closed and no connection is in flight; throws
    // WireError timeout when that has not happened within the drain time-out (5 s).
    boost::asio::awaitable<void> stopAndWait();

    const std::filesystem::path& url() const noexcept { return url_; }

    // The lock file that guards the socket: "hook-v2.lock" beside "hook-v2.sock".
    static std::filesystem::path lockFile(const std::filesystem::path& socket);

    class TurnedAway;

private:
    std::filesystem::path url_;
    std::shared_ptr<TurnedAway> turnedAway_;
    SocketServer server_;
};

} // namespace corvane
