#pragma once

#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"

#include <filesystem>
#include <functional>
#include <optional>

// The hook tool's end of the hook socket: one blocking call that delivers one request to the
// running Corvane and waits for its answer.
namespace corvane::HookClient {

// Connects to the socket (waiting at most ackTimeout seconds when the server's backlog is full),
// makes sure the server runs as this user, sends the request, then waits ackTimeout seconds for
// the acknowledgement and the request's deadline for the decision, both counted from the moment
// the request was written. Returns the decision the server sent, or nothing on any failure; the
// agent then shows its own prompt. The socket is reached through its folder, so its path may be
// of any length.
//
// An allow read within the deadline is confirmed to the server before it is returned, and a
// deadline that passes first is told to it as an answer missed (HookReceipt), so that what is
// recorded is what the agent got: the request says so (HookRequest::sendsReceipt). The caller
// passes on every allow it is given.
//
// A server with no room for the request (it serves 16 at once) closes the connection with the
// request unread; the request is then sent again, every 50 ms, with the part of its deadline
// that is left, until a server takes it or its deadline has passed. A request the server may
// have read is never sent again.
//
// While `serverStarting` answers true (a Corvane is starting and has not served its socket yet),
// a socket that takes no connection is tried again every 50 ms in the same way; without it, or
// once it answers false, that ends the request at once.
using ServerStarting = std::function<bool()>;

// How a server that took the connection failed to take up the request, or to decide it, in time.
enum class Stall {
    none,
    notAccepted,     // its backlog stayed full for the time allowed for the acknowledgement
    notRead,         // the request could not be written within the write time-out
    notAcknowledged, // no acknowledgement came within the time allowed for it
    notDecided,      // it acknowledged the request, but no decision came within its deadline
};

// What a request came to: the decision the server sent, or nothing on any failure; whether
// nothing ever listened (every attempt found no socket, or one that nobody took connections on);
// and whether a server that took the connection stalled. A request that stalled is not sent
// again: the server may still read it.
struct Outcome {
    std::optional<HookDecision> decision;
    bool neverListening = false;
    Stall stall = Stall::none;
};
Outcome send(const HookRequest& request, const std::filesystem::path& socket, double ackTimeout,
             const ServerStarting& serverStarting = nullptr) noexcept;

// The decision of send().
std::optional<HookDecision> request(const HookRequest& request, const std::filesystem::path& socket,
                                    double ackTimeout,
                                    const ServerStarting& serverStarting = nullptr) noexcept;

} // namespace corvane::HookClient
