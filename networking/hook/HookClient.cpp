#include "networking/hook/HookClient.hpp"

#include "domain/core/WireError.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookReceipt.hpp"
#include "domain/json/Codec.hpp"
#include "networking/socket/Deadline.hpp"
#include "networking/socket/LocalSocket.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/async/ThreadPause.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace corvane::HookClient {
namespace {

using Clock = std::chrono::steady_clock;

// The pause between two attempts at a server that had no room or was not listening yet.
constexpr std::chrono::milliseconds busyPause{50};

HookFrame readHookFrame(const platform::FileDescriptor& socket, Deadline deadline) {
    return json::decodeText<HookFrame>(SocketFraming::readFrame(socket, hookframe::maximumBytes, deadline));
}

// Tells the server what became of its answer, as far as the connection still takes it: an older
// server has closed it after the decision, and nothing then needs to be told.
void sendReceipt(const platform::FileDescriptor& socket, const HookReceipt& receipt) {
    try {
        SocketFraming::writeFrame(json::encodeText(receipt), socket, hookframe::maximumBytes);
    } catch (const WireError&) {
        // The server has gone, or no longer reads: it has its answer's fate from the connection.
    }
}

// Why an attempt ended without a decision in a way that may be tried again.
enum class Unserved { no, turnedAway, notListening };

// One attempt: the decision, or nothing on any failure; with it `unserved` set when the server
// turned the request away unread (it serves 16 at once) or nothing took the connection, and
// `stall` set when the server did not take the connection, read the request, acknowledge it or
// decide it in time.
std::optional<HookDecision> attempt(const HookRequest& request, const std::filesystem::path& socket,
                                    double ackTimeout, Unserved& unserved, Stall& stall) {
    platform::FileDescriptor connection;
    try {
        connection = connectLocalSocket(socket, deadlineAfter(ackTimeout));
    } catch (const WireError& error) {
        // No socket yet, or one that nobody listens on: the request was never handed over. A
        // backlog that stays full is a server that does not accept.
        if (error.kind() == WireError::unavailable)
            unserved = Unserved::notListening;
        else if (error.kind() == WireError::timeout)
            stall = Stall::notAccepted;
        return std::nullopt;
    }
    // The request never goes to a server run by another user.
    if (!peerIsCurrentUser(connection.get()))
        return std::nullopt;
    try {
        SocketFraming::writeFrame(json::encodeText(request), connection, hookframe::maximumBytes);
    } catch (const WireError& error) {
        // A server that closed the connection before the request was written never read it; one
        // that did not take it in time is stalled.
        if (error.kind() == WireError::unavailable)
            unserved = Unserved::turnedAway;
        else if (error.kind() == WireError::timeout)
            stall = Stall::notRead;
        return std::nullopt;
    }
    // The wait for the acknowledgement counts against the request's deadline.
    const Deadline start = Clock::now();
    if (closedUnread(connection, deadlineAfter(start, ackTimeout))) {
        unserved = Unserved::turnedAway;
        return std::nullopt;
    }
    HookFrame ack;
    try {
        ack = readHookFrame(connection, deadlineAfter(start, ackTimeout));
    } catch (const WireError& error) {
        if (error.kind() == WireError::timeout)
            stall = Stall::notAcknowledged;
        return std::nullopt;
    }
    if (ack != HookFrame(hookframe::Ack{request.id}))
        return std::nullopt;
    const Deadline decideBy = deadlineAfter(start, request.deadline);
    HookFrame answer;
    try {
        answer = readHookFrame(connection, decideBy);
    } catch (const WireError& error) {
        // The server withdraws the request at a deadline of its own, counted from a moment later:
        // a connection it closes then ends the wait as the deadline does.
        if (error.kind() == WireError::timeout || Clock::now() >= decideBy) {
            stall = Stall::notDecided;
            // An answer the server sends now, or sent while this process did not run, is not
            // passed on: the server records it so.
            sendReceipt(connection, hookreceipt::Missed{request.id});
        }
        return std::nullopt;
    }
    const auto* decision = std::get_if<hookframe::Decision>(&answer);
    if (decision == nullptr || decision->id != request.id)
        return std::nullopt;
    // The server records an allow as given once it hears that the answer is passed on.
    if (decision->decision == HookDecision::allow)
        sendReceipt(connection, hookreceipt::Delivered{request.id});
    return decision->decision;
}

Outcome exchange(const HookRequest& request, const std::filesystem::path& socket, double ackTimeout,
                 const ServerStarting& serverStarting) {
    // The request's deadline counts from the first attempt: a request that waits for room, or
    // for a starting server, has that much less left to be decided in, and each attempt says
    // how much.
    const Deadline end = deadlineAfter(request.deadline);
    HookRequest waiting = request;
    waiting.sendsReceipt = true;
    Outcome outcome{.decision = std::nullopt, .neverListening = true};
    for (;;) {
        Unserved unserved = Unserved::no;
        // A stalled attempt is the last: only an unserved one is tried again.
        outcome.decision = attempt(waiting, socket, ackTimeout, unserved, outcome.stall);
        if (unserved != Unserved::notListening)
            outcome.neverListening = false;
        const bool tryAgain = unserved == Unserved::turnedAway ||
                              (unserved == Unserved::notListening && serverStarting && serverStarting());
        if (!tryAgain || Clock::now() + busyPause >= end)
            return outcome;
        platform::pauseThread(busyPause);
        waiting.deadline = std::chrono::duration<double>(end - Clock::now()).count();
    }
}

} // namespace

Outcome send(const HookRequest& request, const std::filesystem::path& socket, double ackTimeout,
             const ServerStarting& serverStarting) noexcept {
    try {
        return exchange(request, socket, ackTimeout, serverStarting);
    } catch (...) {
        // Whatever failed, the agent gets no decision and shows its own prompt.
        return {};
    }
}

std::optional<HookDecision> request(const HookRequest& request, const std::filesystem::path& socket,
                                    double ackTimeout, const ServerStarting& serverStarting) noexcept {
    return send(request, socket, ackTimeout, serverStarting).decision;
}

} // namespace corvane::HookClient
